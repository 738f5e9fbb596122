/*
 * Builds the addresses a code may mean and walks them on one client until a receiver wins. The
 * order of the local addresses sets the order of dialling. For each candidate the walk connects,
 * checks the code, reads the server information, and lets the won hook use the open connection
 * before the result is filled. Cancellation is polled between these steps and ends the walk with
 * its own outcome.
 */
#include "connect/codecandidates.h"

#include "connect/codeconversion.h"
#include "connect/port8121client.h"
#include "connect/port8121request.h"
#include "shell/logging/qslog.h"

QStringList codeCandidateAddresses(const QString &code, const QStringList &localAddresses,
                                   const CodeCandidateRules &rules)
{
    QStringList out;
    for (const QString &local : localAddresses) {
        const QString address = codeToIp(code, local);
        if (!(address.isEmpty() && rules.skipEmpty) && (rules.keepRepeated || !out.contains(address)))
            out << address;
        QStringList parts = address.split(QLatin1Char('.'));
        if (parts.size() == 4) {
            parts[3] = QStringLiteral("1");
            const QString gateway = parts.join(QLatin1Char('.'));
            if (!out.contains(gateway))
                out << gateway;
        }
    }
    return out;
}

CodeExchangeResult exchangeCode(Port8121Client &client, const QStringList &candidates, const QString &code,
                                const CodeExchangeRules &rules, const CodeExchangeHooks &hooks)
{
    CodeExchangeResult result;
    const auto cancelled = [&client, &result] {
        if (!client.cancelled())
            return false;
        result.outcome = CodeExchangeResult::Outcome::Cancelled;
        return true;
    };
    for (const QString &candidate : candidates) {
        if (cancelled())
            return result;
        result.address = candidate;
        if (hooks.trying)
            hooks.trying(candidate);
        client.close();
        // An empty candidate is passed over here, after the trying hook has heard of it and the
        // result has stored it.
        if (candidate.isEmpty() || !client.connectTo(candidate, rules.port, rules.connectMs))
            continue;
        const QByteArray request = Port8121Request::checkPassword(code);
        bool arrived = false;
        const QByteArray reply =
            request.isEmpty() ? QByteArray() : client.exchangeText(request, rules.checkMs, "success", &arrived);
        const bool accepted = Port8121Client::replyText(reply).contains(QLatin1String("success"));
        if (hooks.checked)
            hooks.checked(arrived, reply, accepted);
        if (cancelled())
            return result;
        if (!accepted) {
            QLOG_DEBUG() << "get password error!";
            continue;
        }
        const QByteArray infoReply = client.exchangeJson(Port8121Request::getServerInfo(), rules.infoMs);
        if (cancelled())
            return result;
        if (hooks.informed)
            hooks.informed(infoReply);
        const ServerInfo info = ServerInfo::parse(infoReply);
        if (rules.win == CodeExchangeRules::Win::UsableInfo && !info.isUsable())
            continue;
        if (hooks.won && !hooks.won(client, info)) {
            result.outcome = CodeExchangeResult::Outcome::Cancelled;
            return result;
        }
        if (cancelled())
            return result;
        result.outcome = CodeExchangeResult::Outcome::Won;
        result.info = info;
        return result;
    }
    // The last candidate may have failed because of a cancel; asking once more turns NoneWon into
    // Cancelled then.
    cancelled();
    return result;
}
