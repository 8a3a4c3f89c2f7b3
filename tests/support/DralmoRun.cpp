#include "DralmoRun.h"

#include "LoopbackPeers.h"
#include "RunReport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

qint64 DralmoRun::MsOf(const QString &line) const
{
    const qsizetype index = log.indexOf(line);
    return index < 0 ? -1 : logMs.at(index);
}

namespace {
qint64 seamedWindowBytes = 0;
}

void RunWithWindowBytes(qint64 windowBytes)
{
    seamedWindowBytes = windowBytes;
}

QProcess *StartDralmo(const QStringList &arguments, const QString &workingDirectory,
                      const QStringList &wrapper)
{
    auto *process = new QProcess;
    process->setWorkingDirectory(workingDirectory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (seamedWindowBytes > 0)
        environment.insert(QStringLiteral("DRALMO_TEST_WINDOW_BYTES"), QString::number(seamedWindowBytes));
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    QStringList command = wrapper;
    command << (seamedWindowBytes > 0 ? QStringLiteral(DRALMO_WITH_SEAMS_BIN) : QStringLiteral(DRALMO_BIN))
            << arguments;
    process->setProperty("startedAt", QDateTime::currentMSecsSinceEpoch());
    // Taken when the end is noticed, also while another run is being collected.
    QObject::connect(process, &QProcess::finished, process, [process] {
        process->setProperty("finishedAt", QDateTime::currentMSecsSinceEpoch());
    });
    const QString program = command.takeFirst();
    StartProcess(*process, program, command);
    process->waitForStarted(5000);
    return process;
}

DralmoRun FinishDralmo(QProcess *process, int timeoutMs)
{
    DralmoRun run;
    const qint64 startedAt = process->property("startedAt").toLongLong();
    QElapsedTimer clock;
    clock.start();
    while (process->state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        process->waitForFinished(5);
    }
    run.finished = process->state() == QProcess::NotRunning;
    if (!run.finished) {
        process->kill();
        process->waitForFinished(3000);
    }
    const QVariant finishedAt = process->property("finishedAt");
    run.startedAtMs = startedAt;
    run.elapsedMs = (run.finished && finishedAt.isValid() ? finishedAt.toLongLong()
                                                          : QDateTime::currentMSecsSinceEpoch())
                    - startedAt;
    run.exitCode = run.finished && process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    run.rawStderr = process->readAllStandardError();
    static const QRegularExpression stamped(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (.*)$"));
    for (const QByteArray &line : run.rawStderr.split('\n')) {
        const QRegularExpressionMatch match = stamped.match(QString::fromLocal8Bit(line));
        if (!match.hasMatch())
            continue;
        if (IsRunReport(match.captured(2))) {
            run.report << match.captured(2);
            continue;
        }
        const QDateTime at = QDateTime::fromString(match.captured(1), Qt::ISODateWithMs);
        run.log << match.captured(2);
        run.logMs << at.toMSecsSinceEpoch() - startedAt;
    }
    delete process;
    return run;
}

DralmoRun RunDralmo(const QStringList &arguments, const QString &workingDirectory, int timeoutMs,
                    const QStringList &wrapper)
{
    return FinishDralmo(StartDralmo(arguments, workingDirectory, wrapper), timeoutMs);
}

QByteArray LinesWithoutTimeStamp(const QByteArray &text)
{
    static const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    QByteArray unstamped;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty() && !stamped.match(QString::fromLocal8Bit(line)).hasMatch())
            unstamped += line + '\n';
    }
    return unstamped;
}

QByteArray ReadFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
