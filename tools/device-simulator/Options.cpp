#include "Options.h"

#include <QCommandLineParser>

#include <cstdio>
#include <optional>
#include <type_traits>

namespace {

// A non-negative integer, with an optional K, M or G (binary) suffix if
// allowed.
std::optional<qint64> parseCount(QString text, qint64 max, bool suffix = false)
{
    qint64 factor = 1;
    if (suffix && !text.isEmpty()) {
        const QChar last = text.back().toUpper();
        const int power = last == u'K' ? 1 : last == u'M' ? 2 : last == u'G' ? 3 : 0;
        if (power > 0) {
            factor = qint64(1) << (10 * power);
            text.chop(1);
        }
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0 || value > max / factor)
        return std::nullopt;
    return value * factor;
}

} // namespace

QString parseOptions(const QStringList &arguments, Options &options, bool &help)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Behaves like a device behind a network serial-port server, for dralmo's tests.");
    const QCommandLineOption helpOption({"h", "help"}, "Show this help.");
    const QCommandLineOption address("address", "Listen address (default 127.0.0.1).", "A");
    const QCommandLineOption port("port", "Listen port (default 8000).", "P");
    const QCommandLineOption records("records", "Call records to send (default 20).", "N");
    const QCommandLineOption burstLines("burst-lines", "Most records (lines) per burst (default 5).", "N");
    const QCommandLineOption burstPause("burst-pause-ms", "Pause between bursts (default 700).", "MS");
    const QCommandLineOption baud("baud", "Pace at this baud rate, 10 bits a byte; 0 = unthrottled (default 9600).", "N");
    const QCommandLineOption seed("seed", "Seed of the pseudo-random records and bursts.", "N");
    const QCommandLineOption file("file", "Send this file's bytes instead of records.", "PATH");
    const QCommandLineOption closeAfter("close-after", "Close orderly (FIN) after N bytes sent.", "N");
    const QCommandLineOption resetAfter("reset-after", "Reset the connection after N bytes sent.", "N");
    const QCommandLineOption silent("silent", "Accept, read and log, never send.");
    const QCommandLineOption ignoreStart("ignore-start", "Send right after accept, without the start code.");
    const QCommandLineOption ignoreStop("ignore-stop", "Go on sending after the stop code.");
    const QCommandLineOption neverAnswer("never-answer", "Keep connection attempts pending (accept queue full).");
    const QCommandLineOption blast("blast", "After the start code send BYTES unthrottled (K/M/G suffix allowed).", "BYTES");
    const QCommandLineOption blastKind("blast-kind", "lines, unterminated or random (default lines).", "KIND");
    const QCommandLineOption blastDelay("blast-delay-ms", "Begin the blast MS after the start code.", "MS");
    const QCommandLineOption stopPause("stop-pause-ms", "After the stop code, do nothing for MS before the rest of the buffer goes out.", "MS");
    const QCommandLineOption lifetime("lifetime-ms", "Exit with code 3 after this long; 0 = never (default 60000).", "MS");
    parser.addOptions({helpOption, address, port, records, burstLines, burstPause, baud, seed, file,
                       closeAfter, resetAfter, silent, ignoreStart, ignoreStop, neverAnswer, blast, blastKind,
                       blastDelay, stopPause, lifetime});

    if (!parser.parse(arguments))
        return parser.errorText();
    if (parser.isSet(helpOption)) {
        help = true;
        std::fputs(parser.helpText().toLocal8Bit().constData(), stderr);
        return {};
    }
    if (!parser.positionalArguments().isEmpty())
        return "unexpected argument '" + parser.positionalArguments().first() + "'";

    auto count = [&](const QCommandLineOption &option, qint64 max, auto &target,
                     bool suffix = false) -> QString {
        if (!parser.isSet(option))
            return {};
        const QString text = parser.value(option);
        const auto value = parseCount(text, max, suffix);
        if (!value)
            return "invalid value '" + text + "' for --" + option.names().first();
        target = static_cast<std::remove_reference_t<decltype(target)>>(*value);
        return {};
    };
    const qint64 big = qint64(1) << 50;
    qint64 seedValue = options.seed;
    for (const QString &error :
         {count(port, 65535, options.port), count(records, 100000000, options.records),
          count(burstLines, 1000000, options.burstLines), count(burstPause, 86400000, options.burstPauseMs),
          count(baud, 100000000, options.baud), count(seed, 0xffffffffLL, seedValue),
          count(closeAfter, big, options.closeAfter), count(resetAfter, big, options.resetAfter),
          count(blast, big, options.blast, true), count(lifetime, 2000000000, options.lifetimeMs),
          count(stopPause, 60000, options.stopPauseMs), count(blastDelay, 60000, options.blastDelayMs)}) {
        if (!error.isEmpty())
            return error;
    }
    options.seed = quint32(seedValue);
    if (parser.isSet(burstLines) && options.burstLines < 1)
        return "--burst-lines must be at least 1";

    if (parser.isSet(address)) {
        if (!options.address.setAddress(parser.value(address)))
            return "invalid listen address '" + parser.value(address) + "'";
    }
    options.file = parser.value(file);
    options.silent = parser.isSet(silent);
    options.ignoreStart = parser.isSet(ignoreStart);
    options.ignoreStop = parser.isSet(ignoreStop);
    options.neverAnswer = parser.isSet(neverAnswer);
    if (parser.isSet(blastKind)) {
        const QString kind = parser.value(blastKind);
        if (kind == "lines")
            options.blastKind = BlastKind::Lines;
        else if (kind == "unterminated")
            options.blastKind = BlastKind::Unterminated;
        else if (kind == "random")
            options.blastKind = BlastKind::Random;
        else
            return "invalid value '" + kind + "' for --blast-kind (lines, unterminated, random)";
        if (!parser.isSet(blast))
            return "--blast-kind needs --blast";
    }
    if (parser.isSet(blastDelay) && !parser.isSet(blast))
        return "--blast-delay-ms needs --blast";

    // Combinations that make no sense.
    if (parser.isSet(closeAfter) && parser.isSet(resetAfter))
        return "--close-after and --reset-after exclude each other";
    if (parser.isSet(file) && parser.isSet(blast))
        return "--file and --blast exclude each other";
    const bool sends = parser.isSet(file) || parser.isSet(blast) || parser.isSet(closeAfter)
                       || parser.isSet(resetAfter) || parser.isSet(ignoreStart) || parser.isSet(ignoreStop);
    if (options.silent && sends)
        return "--silent excludes options about sending";
    if (options.neverAnswer && (sends || options.silent))
        return "--never-answer excludes options about the connection";
    return {};
}
