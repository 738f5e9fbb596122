#pragma once
// A throwaway home for a test or a program it starts: a temporary folder that
// HOME and the XDG folders point into, removed when the object goes.
//   TestHome home;                       // HOME, XDG_DATA_HOME=<home>/data,
//   QVERIFY(home.install());             // XDG_CONFIG_HOME=<home>/config
//   TestHome home; home.runtime();       // and XDG_RUNTIME_DIR=<home>/run (0700)
//   TestHome home; home.config(".");     // XDG_CONFIG_HOME is the home itself
//   child.setProcessEnvironment(home.environment()); // the same for a program
// A folder given as an empty string unsets its variable (the XDG default under
// HOME applies); keepHome() leaves HOME as it is.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QTemporaryDir>

class TestHome
{
public:
    TestHome() = default;
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    // The folders, relative to the home.
    TestHome &data(const QString &relative)
    {
        m_data = relative;
        return *this;
    }
    TestHome &config(const QString &relative)
    {
        m_config = relative;
        return *this;
    }
    TestHome &runtime(const QString &relative = QStringLiteral("run"))
    {
        m_runtime = relative;
        return *this;
    }
    TestHome &keepHome()
    {
        m_setHome = false;
        return *this;
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    // XDG_DATA_HOME as installed (the client keeps its files in PalventoClient/ there).
    QString dataPath() const { return m_data.isEmpty() ? path(QStringLiteral(".local/share")) : resolve(m_data); }

    // Points this process's HOME and XDG variables into the home.
    bool install() const
    {
        if (!prepare())
            return false;
        for (const auto &v : variables()) {
            if (v.second.isNull())
                qunsetenv(v.first);
            else
                qputenv(v.first, QFile::encodeName(v.second));
        }
        return true;
    }
    // The same variables for a program the test starts, on top of base.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const
    {
        prepare();
        for (const auto &v : variables()) {
            if (v.second.isNull())
                base.remove(QString::fromLatin1(v.first));
            else
                base.insert(QString::fromLatin1(v.first), v.second);
        }
        return base;
    }

    // Writes a file below the home, making its folders.
    bool writeFile(const QString &relative, const QByteArray &content) const
    {
        const QString p = path(relative);
        if (!QDir().mkpath(QFileInfo(p).absolutePath()))
            return false;
        QFile f(p);
        return f.open(QFile::WriteOnly | QFile::Truncate) && f.write(content) == content.size();
    }

private:
    QString resolve(const QString &relative) const { return relative == QLatin1String(".") ? path() : path(relative); }
    bool prepare() const
    {
        if (!isValid())
            return false;
        if (m_runtime.isEmpty())
            return true;
        // A runtime folder is its owner's alone (Qt warns otherwise).
        const QString run = resolve(m_runtime);
        return QDir().mkpath(run) && QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Each variable with its value; a null value unsets it.
    QList<QPair<const char *, QString>> variables() const
    {
        QList<QPair<const char *, QString>> out;
        if (m_setHome)
            out.append({"HOME", path()});
        const auto add = [&](const char *name, const QString &relative) {
            out.append({name, relative.isEmpty() ? QString() : resolve(relative)});
        };
        add("XDG_DATA_HOME", m_data);
        add("XDG_CONFIG_HOME", m_config);
        if (!m_runtime.isEmpty())
            out.append({"XDG_RUNTIME_DIR", resolve(m_runtime)});
        return out;
    }

    QTemporaryDir m_dir;
    QString m_data = QStringLiteral("data");
    QString m_config = QStringLiteral("config");
    QString m_runtime;
    bool m_setHome = true;
};
