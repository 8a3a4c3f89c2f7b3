#pragma once

#include <QByteArray>

#include <array>

// Serial-port servers in telnet or RFC 2217 mode wrap the serial line's
// bytes in the telnet protocol: negotiations of options, commands after an
// IAC byte (FF), and FF itself sent as IAC IAC. This takes the protocol out
// of what the server sends, so that the device's bytes are kept exactly, and
// says what to answer.
//
// Recognition: the connection speaks telnet when the server's first bytes
// are a well-formed negotiation (IAC WILL/WONT/DO/DONT and an option, or a
// whole subnegotiation IAC SB option ... IAC SE); otherwise it is raw for
// its whole life and every byte is data. The first bytes are held back
// while they may still be a negotiation (an FF alone, say).
//
// Answers: BINARY and SUPPRESS-GO-AHEAD are accepted in both directions,
// every other option (ECHO, COM-PORT-OPTION, ...) refused. A request for a
// state the option is in already is not answered, and a refusal is given
// once per option and direction, so that no exchange can go on for ever.
class TelnetFilter {
public:
    // `recognise` false: the connection is raw whatever comes.
    explicit TelnetFilter(bool recognise = true);

    struct Taken {
        QByteArray data;   // the device's bytes
        QByteArray answer; // to send to the server, as it is
    };
    // Takes the next bytes as they came from the server; a sequence split
    // over two calls is taken whole.
    Taken Take(const QByteArray &received);
    // What is held back because it may still become a negotiation (or the
    // rest of a subnegotiation), given up as data: the connection has ended.
    QByteArray Release();

    // The device's bytes as the server must get them: FF doubled when the
    // connection speaks telnet.
    QByteArray Encode(const QByteArray &bytes) const;

    bool SpeaksTelnet() const { return m_mode == Mode::Telnet; }
    bool Raw() const { return m_mode == Mode::Raw; }

    // Held back at most while undecided: a subnegotiation at the start that
    // has not ended by then is taken for data.
    static constexpr qsizetype MostHeld = 512;

private:
    enum class Mode { Undecided, Raw, Telnet };
    enum class State { Data, Command, Option, Sub, SubCommand };
    enum class Start { Negotiation, NotYet, Data };

    static Start FirstBytes(const QByteArray &held);
    void Parse(const QByteArray &bytes, Taken &taken);
    void Negotiate(unsigned char verb, unsigned char option, QByteArray &answer);

    Mode m_mode;
    QByteArray m_held;
    State m_state = State::Data;
    unsigned char m_verb = 0;
    std::array<bool, 256> m_local{};        // options in force on this side (we WILL)
    std::array<bool, 256> m_remote{};       // options in force on the server's side (it WILLs)
    std::array<bool, 256> m_localRefused{}; // a WONT given
    std::array<bool, 256> m_remoteRefused{}; // a DONT given
};

// Whether the environment leaves recognition on: DRALMO_TELNET=off (or 0,
// no, false) turns it off; unset or any other value leaves it on.
bool TelnetRecognitionWanted();
