// What the Windows executable carries besides its code: the window's icon
// as its own, in the sizes Explorer and the taskbar ask for, version
// information with its maker and copyright, and a manifest that declares long paths,
// the Windows versions it knows and its DPI awareness.

#include "ui/WindowIcon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

QImage Argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The width of each image in an .ico file's directory (0 stands for 256).
QList<int> IconFileSizes(const QByteArray &file)
{
    QList<int> sizes;
    const int count = file.size() >= 6 ? quint8(file[4]) | quint8(file[5]) << 8 : 0;
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= file.size(); ++i) {
        const int width = quint8(file[6 + 16 * i]);
        sizes.append(width == 0 ? 256 : width);
    }
    return sizes;
}

#ifdef Q_OS_WIN
// The program's file loaded for its resources only.
struct ProgramResources {
    HMODULE module = ::LoadLibraryExW(QDir::toNativeSeparators(QStringLiteral(DRALMO_BIN)).toStdWString().c_str(),
                                      nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ~ProgramResources()
    {
        if (module)
            ::FreeLibrary(module);
    }
    QByteArray Manifest() const
    {
        const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
        if (!found)
            return {};
        const HGLOBAL loaded = ::LoadResource(module, found);
        return QByteArray(static_cast<const char *>(::LockResource(loaded)), ::SizeofResource(module, found));
    }
};

// One string of the version information's first language.
QString VersionString(const QByteArray &info, const wchar_t *name)
{
    struct Translation {
        WORD language;
        WORD codePage;
    } *translation = nullptr;
    UINT size = 0;
    if (!::VerQueryValueW(info.constData(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
                          &size) || size < sizeof(Translation))
        return {};
    const QString path = QStringLiteral("\\StringFileInfo\\%1%2\\")
                             .arg(translation->language, 4, 16, QLatin1Char('0'))
                             .arg(translation->codePage, 4, 16, QLatin1Char('0'))
                         + QString::fromWCharArray(name);
    wchar_t *value = nullptr;
    if (!::VerQueryValueW(info.constData(), path.toStdWString().c_str(), reinterpret_cast<void **>(&value), &size))
        return {};
    return QString::fromWCharArray(value, int(size) - 1);
}
#endif

} // namespace

class WindowsExecutableTest : public QObject {
    Q_OBJECT

private slots:
    void iconIsTheWindowIcon();
    void iconSizes();
    void versionInformation();
    void manifest();
};

// Explorer, the taskbar and Task Manager show the same picture as the
// window; the .ico is made from the window's icon (scripts/make-icon).
void WindowsExecutableTest::iconIsTheWindowIcon()
{
    const QImage window = Argb(WindowIcon().pixmap(32, 32).toImage());
    QCOMPARE(window.size(), QSize(32, 32));
#ifdef Q_OS_WIN
    const ProgramResources program;
    QVERIFY(program.module);
    const HICON icon = static_cast<HICON>(::LoadImageW(program.module, L"IDI_ICON1", IMAGE_ICON, 32, 32, 0));
    QVERIFY2(icon, "the program has no icon");
    const QImage own = Argb(QImage::fromHICON(icon));
    ::DestroyIcon(icon);
#else
    // The icon file the Windows build puts into the program.
    if (!QImageReader::supportedImageFormats().contains("ico"))
        QSKIP("this Qt has no reader for .ico files (its image format plugins are missing)");
    QImageReader reader(QStringLiteral(SOURCE_DIR "/src/windows/dralmo.ico"));
    QImage own;
    for (int i = 0; i < reader.imageCount() && own.width() != 32; ++i) {
        reader.jumpToImage(i);
        own = Argb(reader.read());
    }
#endif
    QCOMPARE(own.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb a = window.pixel(x, y);
            const QRgb b = own.pixel(x, y);
            // Transparent is transparent, whatever its colour.
            if (qAlpha(a) == 0 && qAlpha(b) == 0)
                continue;
            QVERIFY2(a == b, qPrintable(QStringLiteral("pixel %1,%2: window %3, program %4")
                                            .arg(x).arg(y).arg(a, 8, 16).arg(b, 8, 16)));
        }
}

// The icon file has the small (16), normal (32), large (48) and extra large
// (256) sizes; Windows: the program's icon resource gives each at its size.
void WindowsExecutableTest::iconSizes()
{
    QFile file(QStringLiteral(SOURCE_DIR "/src/windows/dralmo.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(IconFileSizes(file.readAll()), (QList<int>{16, 32, 48, 256}));
#ifdef Q_OS_WIN
    const ProgramResources program;
    QVERIFY(program.module);
    for (const int size : {16, 32, 48, 256}) {
        const HICON icon = static_cast<HICON>(::LoadImageW(program.module, L"IDI_ICON1", IMAGE_ICON, size, size, 0));
        QVERIFY2(icon, qPrintable(QStringLiteral("no %1 px icon").arg(size)));
        const QImage image = QImage::fromHICON(icon);
        ::DestroyIcon(icon);
        QCOMPARE(image.size(), QSize(size, size));
        // Not an empty picture: its corners are transparent, its middle is not.
        QCOMPARE(qAlpha(image.pixel(0, size - 1)), 0);
        QVERIFY(qAlpha(image.pixel(size / 2, size / 3)) > 0);
    }
#endif
}

void WindowsExecutableTest::versionInformation()
{
#ifndef Q_OS_WIN
    QSKIP("version information is a resource of the Windows executable");
#else
    const std::wstring program = QDir::toNativeSeparators(QStringLiteral(DRALMO_BIN)).toStdWString();
    const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), nullptr);
    QVERIFY2(size > 0, "the program has no version information");
    QByteArray info(size, '\0');
    QVERIFY(::GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedSize = 0;
    QVERIFY(::VerQueryValueW(info.constData(), L"\\", reinterpret_cast<void **>(&fixed), &fixedSize));
    QCOMPARE(fixed->dwSignature, DWORD(0xFEEF04BD));
    const QString version = QStringLiteral("%1.%2").arg(HIWORD(fixed->dwFileVersionMS)).arg(LOWORD(fixed->dwFileVersionMS));
    QCOMPARE(version, QStringLiteral(DRALMO_VERSION));
    QCOMPARE(VersionString(info, L"ProductName"), QStringLiteral("dralmo"));
    QCOMPARE(VersionString(info, L"OriginalFilename"), QStringLiteral("dralmo.exe"));
    QCOMPARE(VersionString(info, L"FileVersion"), QStringLiteral(DRALMO_VERSION));
    QVERIFY(!VersionString(info, L"FileDescription").isEmpty());
    // Who made it, and the copyright, as LICENSE says.
    QFile licence(QStringLiteral(SOURCE_DIR "/LICENSE"));
    QVERIFY(licence.open(QIODevice::ReadOnly | QIODevice::Text));
    QString copyright;
    while (!licence.atEnd() && !copyright.startsWith(u"Copyright "))
        copyright = QString::fromUtf8(licence.readLine()).trimmed();
    QCOMPARE(VersionString(info, L"LegalCopyright"), copyright);
    QCOMPARE(VersionString(info, L"CompanyName"), QStringLiteral("the dralmo developers"));
#endif
}

// Long paths where the system allows them; Windows 10 and later named, so
// that the system does not treat the program as an older one's; the DPI
// awareness Qt wants, from the start.
void WindowsExecutableTest::manifest()
{
#ifndef Q_OS_WIN
    QSKIP("the manifest is a resource of the Windows executable");
#else
    const ProgramResources program;
    QVERIFY(program.module);
    const QByteArray manifest = program.Manifest();
    QVERIFY2(!manifest.isEmpty(), "the program has no manifest");
    QVERIFY2(manifest.contains("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"),
             manifest.constData());
    QVERIFY(manifest.contains("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"));
    QVERIFY(manifest.contains(">PerMonitorV2</dpiAwareness>"));
    QVERIFY(manifest.contains("requestedExecutionLevel level=\"asInvoker\""));
#endif
}

QTEST_MAIN(WindowsExecutableTest)
#include "windows_executable_test.moc"
