// The least a capture on Qt Widgets does, as a floor for bench/many: a
// window (never drawn: run it offscreen), one connection to ADDRESS:8000,
// the start code, every arrival appended to FILE unbuffered, the end after
// 3 s without data. With --sync, what was written is synced within 250 ms,
// as dralmo does (Linux). Nothing else: no text area, no status line, no log.
//
//   qt-floor [--sync] ADDRESS FILE

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool sync = args.removeAll(QStringLiteral("--sync")) > 0;
    if (args.size() != 2)
        return 2;
    QWidget window;
    window.show();
    QFile file(args[1]);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return 1;
    QTcpSocket socket;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(3000);
    QObject::connect(&idle, &QTimer::timeout, &app, &QCoreApplication::quit);
    QTimer syncTimer;
    syncTimer.setSingleShot(true);
    syncTimer.setInterval(250);
    QObject::connect(&syncTimer, &QTimer::timeout, [&] { ::fdatasync(file.handle()); });
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write(QByteArray("\x1b\x02\x0d\x00", 4));
        idle.start();
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        file.write(socket.readAll());
        idle.start();
        if (sync && !syncTimer.isActive())
            syncTimer.start();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &app, &QCoreApplication::quit);
    socket.connectToHost(args[0], 8000);
    const int status = app.exec();
    if (sync)
        ::fdatasync(file.handle());
    return status;
}
