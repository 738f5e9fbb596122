#pragma once
class QCoreApplication;
class QCommandLineParser;
class QString;

// connect-cli session ADDRESS SECONDS: connects through the connection helper, then
// keeps the session channels open and prints what they report; typed lines send the
// client's requests.
int runSession(QCoreApplication &app, const QCommandLineParser &args, const QString &address, int seconds);
