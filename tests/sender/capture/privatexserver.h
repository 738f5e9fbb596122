#pragma once
#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QtGlobal>

#include <cstdio>

// A display of the test's own: the X server the test script shares between
// test programs has other programs' windows coming and going, which would
// show up in pixel and damage checks. Falls back to $DISPLAY when Xvfb cannot start.
// It keeps the options of scripts/xvfb-options.sh (-noreset: a server that resets
// when its last client leaves refuses the next one for a moment).
class PrivateXServer
{
public:
    explicit PrivateXServer(const QSize &size)
    {
        m_process.setProgram(QStringLiteral("Xvfb"));
        m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                                QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                                QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                QStringLiteral("-ac"), QStringLiteral("-noreset"), QStringLiteral("+extension"),
                                QStringLiteral("COMPOSITE"), QStringLiteral("+extension"),
                                QStringLiteral("DAMAGE"), QStringLiteral("+extension"),
                                QStringLiteral("XFIXES"), QStringLiteral("+extension"),
                                QStringLiteral("RANDR"), QStringLiteral("-extension"),
                                QStringLiteral("GLX")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            std::fprintf(stderr, "PrivateXServer: Xvfb did not start; using DISPLAY\n");
            return;
        }
        QByteArray number;
        while (!number.contains('\n') && m_process.waitForReadyRead(10000))
            number += m_process.readAllStandardOutput();
        number = number.trimmed();
        if (number.isEmpty()) {
            std::fprintf(stderr, "PrivateXServer: Xvfb gave no display; using DISPLAY\n");
            return;
        }
        qputenv("DISPLAY", ":" + number);
        m_ok = true;
    }

    ~PrivateXServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    bool isPrivate() const { return m_ok; }

private:
    QProcess m_process;
    bool m_ok = false;
};

// main() of a capture test: its own X server first, then the application.
#define PC_PRIVATE_X_TEST_MAIN(TestObject, width, height)                                          \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        PrivateXServer server(QSize(width, height));                                               \
        QApplication app(argc, argv);                                                              \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
