#pragma once
#include "connect/serverinfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class Port8121Client;

// A connection code turned into the receiver addresses it may stand for, and
// the port-8121 exchange that tries them in order: connect, check the code,
// read the server information. The connection helper and the control API both
// walk a code this way; each brings its own waits and rules.

// How the candidate list is built from the PC's addresses.
struct CodeCandidateRules
{
    // A code address that is already in the list is appended again.
    bool keepRepeated = false;
    // An address the code cannot form (an unusable local address) is left out.
    bool skipEmpty = true;
};

// For each local address in order: the code's address in that network, then
// the same address with last octet 1 unless the list holds it already.
QStringList codeCandidateAddresses(const QString &code, const QStringList &localAddresses,
                                   const CodeCandidateRules &rules);

// The waits and the win rule of one walk over the candidates.
struct CodeExchangeRules
{
    enum class Win {
        Accepted,   // the code check's "success" wins, whatever the server information says
        UsableInfo, // only an accepted code with usable server information wins
    };
    quint16 port = 8121;
    int connectMs = 3000;
    int checkMs = 3000;
    int infoMs = 2000;
    Win win = Win::Accepted;
};

// What each caller logs or does along the way; every hook may be empty.
struct CodeExchangeHooks
{
    // Before a candidate is dialled.
    std::function<void(const QString &address)> trying;
    // After the code check: whether any byte came, the reply, whether it said "success".
    std::function<void(bool arrived, const QByteArray &reply, bool accepted)> checked;
    // The server information reply of an accepted candidate.
    std::function<void(const QByteArray &reply)> informed;
    // The winner, still connected (e.g. to read its port table); false: the walk was cancelled.
    std::function<bool(Port8121Client &client, const ServerInfo &info)> won;
};

struct CodeExchangeResult
{
    enum class Outcome { Won, NoneWon, Cancelled };
    Outcome outcome = Outcome::NoneWon;
    // The winner, or the last candidate tried; empty when there was none.
    QString address;
    // The winner's server information (unusable when an accepted code alone won).
    ServerInfo info;
};

// Tries the candidates in order on the client (a fresh connection for each)
// and stops at the first winner. The client's cancel check ends the walk early.
CodeExchangeResult exchangeCode(Port8121Client &client, const QStringList &candidates, const QString &code,
                                const CodeExchangeRules &rules, const CodeExchangeHooks &hooks = {});
