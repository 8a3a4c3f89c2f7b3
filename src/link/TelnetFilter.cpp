/*
 * Separates the device's bytes from the telnet protocol in what a server sends, and builds the
 * replies. Take passes bytes through in raw mode, or gathers them in m_held until FirstBytes
 * settles the mode, which then stays settled. In telnet mode Parse runs a state machine whose
 * m_state and m_verb outlive the call, and hands each option request to Negotiate, which adds to
 * the answer. Encode serves the other direction.
 */
#include "link/TelnetFilter.h"

#include <QString>
#include <QtGlobal>

#include <utility>

namespace {

constexpr unsigned char IAC = 0xff;
constexpr unsigned char DONT = 0xfe;
constexpr unsigned char DO = 0xfd;
constexpr unsigned char WONT = 0xfc;
constexpr unsigned char WILL = 0xfb;
constexpr unsigned char SB = 0xfa;
constexpr unsigned char SE = 0xf0;

constexpr unsigned char BINARY = 0;
constexpr unsigned char SUPPRESS_GO_AHEAD = 3;

bool Accepted(unsigned char option)
{
    return option == BINARY || option == SUPPRESS_GO_AHEAD;
}

bool IsNegotiation(unsigned char verb)
{
    // The four verbs are contiguous, FB to FE; SB (FA) just below and IAC (FF) just above stay
    // out.
    return verb >= WILL && verb <= DONT;
}

unsigned char At(const QByteArray &bytes, qsizetype i)
{
    // Where char is signed, FF reads as -1 and would never equal IAC without the cast.
    return static_cast<unsigned char>(bytes.at(i));
}

void Append(QByteArray &answer, unsigned char verb, unsigned char option)
{
    answer.append(char(IAC)).append(char(verb)).append(char(option));
}

} // namespace

TelnetFilter::TelnetFilter(bool recognise) : m_mode(recognise ? Mode::Undecided : Mode::Raw) {}

TelnetFilter::Taken TelnetFilter::Take(const QByteArray &received)
{
    Taken taken;
    switch (m_mode) {
    case Mode::Raw:
        taken.data = received;
        return taken;
    case Mode::Telnet:
        Parse(received, taken);
        return taken;
    case Mode::Undecided:
        break;
    }
    // Judged from the stream's first byte each time: FF in one call and FB 00 in the next are seen
    // together as FF FB 00, a negotiation.
    m_held += received;
    switch (FirstBytes(m_held)) {
    case Start::NotYet:
        break;
    case Start::Data:
        m_mode = Mode::Raw;
        taken.data = std::exchange(m_held, QByteArray());
        break;
    case Start::Negotiation:
        m_mode = Mode::Telnet;
        // The held bytes are parsed from their start, so the opening negotiation is answered too.
        Parse(std::exchange(m_held, QByteArray()), taken);
        break;
    }
    return taken;
}

QByteArray TelnetFilter::Release()
{
    // In the other modes m_held is already empty, so nothing is given up twice.
    if (m_mode == Mode::Undecided)
        m_mode = Mode::Raw;
    return std::exchange(m_held, QByteArray());
}

QByteArray TelnetFilter::Encode(const QByteArray &bytes) const
{
    if (m_mode != Mode::Telnet || !bytes.contains(char(IAC)))
        return bytes;
    QByteArray out;
    // One more byte for each FF: 01 FF 02 needs 3 + 1 and becomes 01 FF FF 02.
    out.reserve(bytes.size() + bytes.count(char(IAC)));
    for (const char byte : bytes) {
        out.append(byte);
        if (static_cast<unsigned char>(byte) == IAC)
            out.append(byte);
    }
    return out;
}

TelnetFilter::Start TelnetFilter::FirstBytes(const QByteArray &held)
{
    if (held.isEmpty())
        return Start::NotYet;
    if (At(held, 0) != IAC)
        return Start::Data;
    if (held.size() < 2)
        return Start::NotYet;
    const unsigned char verb = At(held, 1);
    if (IsNegotiation(verb))
        return held.size() < 3 ? Start::NotYet : Start::Negotiation;
    if (verb != SB)
        return Start::Data; // IAC IAC, or a command that negotiates nothing
    // IAC SB option, its parameters (FF in them doubled), IAC SE.
    for (qsizetype i = 3; i < held.size(); ++i) {
        if (At(held, i) != IAC)
            continue;
        // A last FF may be half of FF FF or of IAC SE; only the next byte tells.
        if (i + 1 == held.size())
            break;
        const unsigned char next = At(held, i + 1);
        if (next == SE)
            return Start::Negotiation;
        if (next != IAC)
            return Start::Data;
        // Steps over the pair's second FF, so that FF FF F0 is a parameter FF followed by F0, not
        // an end.
        ++i;
    }
    // The limit counts only here, after the scan: a longer subnegotiation that arrives complete is
    // still recognised.
    return held.size() >= MostHeld ? Start::Data : Start::NotYet;
}

void TelnetFilter::Parse(const QByteArray &bytes, Taken &taken)
{
    taken.data.reserve(taken.data.size() + bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char byte = At(bytes, i);
        switch (m_state) {
        case State::Data: {
            // The data up to the next IAC at once; i is left at the IAC.
            qsizetype end = bytes.indexOf(char(IAC), i);
            // Without an IAC the rest is data, and m_state stays Data for the next call.
            if (end < 0)
                end = bytes.size();
            taken.data.append(bytes.constData() + i, end - i);
            if (end < bytes.size())
                m_state = State::Command;
            // The loop's ++i then moves on to the command byte, or ends the loop.
            i = end;
            break;
        }
        case State::Command:
            if (byte == IAC) {
                taken.data.append(char(IAC));
                m_state = State::Data;
            } else if (IsNegotiation(byte)) {
                // Kept in a member because the option byte may come only with the next call.
                m_verb = byte;
                m_state = State::Option;
            } else if (byte == SB) {
                m_state = State::Sub;
            } else {
                m_state = State::Data; // NOP, GA, break, ...: nothing for the capture
            }
            break;
        case State::Option:
            Negotiate(m_verb, byte, taken.answer);
            m_state = State::Data;
            break;
        case State::Sub:
            // The parameters of an option this side refused or needs
            // nothing from (RFC 2217's notifications among them).
            if (byte == IAC)
                m_state = State::SubCommand;
            break;
        case State::SubCommand:
            if (byte == SE) {
                m_state = State::Data;
            } else if (byte == IAC) {
                m_state = State::Sub;
            } else {
                // A subnegotiation left unended: this IAC starts a command.
                m_state = State::Command;
                // The byte is read again as a command: after an unended FF, FB becomes WILL. At i
                // = 0 this gives -1, which the signed index allows, and ++i returns to 0.
                --i;
            }
            break;
        }
    }
}

void TelnetFilter::Negotiate(unsigned char verb, unsigned char option, QByteArray &answer)
{
    // WILL and WONT concern the server's side (m_remote), DO and DONT this side (m_local). A first
    // WILL 0 is answered DO 0, a repeated one not at all.
    switch (verb) {
    case WILL:
        if (m_remote[option])
            return;
        if (Accepted(option)) {
            m_remote[option] = true;
            Append(answer, DO, option);
        } else if (!std::exchange(m_remoteRefused[option], true)) {
            Append(answer, DONT, option);
        }
        return;
    case WONT:
        // Confirmed only if the option was in force; it may be accepted anew by a later WILL.
        if (std::exchange(m_remote[option], false))
            Append(answer, DONT, option);
        return;
    case DO:
        if (m_local[option])
            return;
        if (Accepted(option)) {
            m_local[option] = true;
            Append(answer, WILL, option);
        } else if (!std::exchange(m_localRefused[option], true)) {
            Append(answer, WONT, option);
        }
        return;
    case DONT:
        if (std::exchange(m_local[option], false))
            Append(answer, WONT, option);
        return;
    default:
        return;
    }
}

bool TelnetRecognitionWanted()
{
    const QString value = qEnvironmentVariable("DRALMO_TELNET").trimmed().toLower();
    // Compared after trimming and lowering, so " Off " counts as off.
    return !(value == u"off" || value == u"0" || value == u"no" || value == u"false");
}
