/*
 * Loads the settings files into one shared GlobalVar record and keeps the QSettings objects behind
 * it in step with the disk. The constructor opens the files, calls load() and only then starts
 * watching; load() hands the user and machine files to readRecord(), which takes each key from the
 * user's file first and converts its text with toBool() and toInt(). updateFeatures() then derives
 * further texts from fields already read. A caller that holds the record keeps it alive through
 * its shared pointer.
 */
#include "shell/globalconfig/globalvarstorage.h"

#include "platform/folders/publicfolder.h"
#include "platform/language/uilanguage.h"
#include "platform/tick.h"
#include "shell/globalconfig/globalconfigutil.h"
#include "shell/logging/qslog.h"
#include "shell/settingsfiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QThread>

#include <cstring>

namespace {
// Compared with the platform's language id and copied into the record in this order.
const int UiLanguages[] = {0x419, 0x40C, 0x80C, 0xC0C, 0x100C, 0x140C, 0x410, 0x810};
}

GlobalVarStorage *GlobalVarStorage::instance()
{
    // Built on the first call, which reads the files and asks for the application folder, so the
    // application object should exist by then.
    static GlobalVarStorage storage;
    return &storage;
}

QString GlobalVarStorage::publicSettingsPath()
{
    return settingsfiles::publicFile(platform::publicFolder());
}

bool GlobalVarStorage::toBool(const QVariant &value)
{
    // Only an empty text, "0" and "false" in any case are false; "no" or "00" count as true. A
    // missing value gives an empty text and so false.
    const QString text = value.toString();
    return !(text.isEmpty() || text == QLatin1String("0")
             || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

int GlobalVarStorage::toInt(const QVariant &value)
{
    bool ok = false;
    // Decimal only: "0x10" and "1.5" both give 0. Text that does not parse gives 0 too, not the
    // caller's default, which serves only for a missing key.
    const int v = value.toString().toInt(&ok, 10);
    return ok ? v : 0;
}

QString GlobalVarStorage::sixDigitNumber()
{
    // The remainder is 0 to 899999, so the sum always has six digits and no leading zero: tick
    // 1234567 gives 334567 + 100000 = 434567.
    return QString::number(platform::tickMs() % 900000u + 100000u);
}

GlobalVarStorage::GlobalVarStorage()
{
    mSettings = new QSettings(publicSettingsPath(), QSettings::IniFormat);
    const QString machinePath = machineSettingsPath();
    // Stays null without a machine-wide file, so each use has to check it.
    if (!machinePath.isEmpty())
        mMachineSettings = new QSettings(machinePath, QSettings::IniFormat);
    mWebSettings = new QSettings(QCoreApplication::applicationDirPath()
                                     + QStringLiteral("/webserver/webserver.ini"),
                                 QSettings::IniFormat);
    load();
    mWatcher = new QFileSystemWatcher();
    mWatcher->addPath(publicSettingsPath());
    if (mMachineSettings)
        mWatcher->addPath(machinePath);
    // Rereads the files so that settings() shows the new values; mRecord is left as it was loaded.
    connect(mWatcher, &QFileSystemWatcher::fileChanged, this, [this]() {
        mSettings->sync();
        if (mMachineSettings)
            mMachineSettings->sync();
    });
    QLOG_INFO() << "gvs is in";
}

GlobalVarStorage::~GlobalVarStorage()
{
    QLOG_INFO() << "gvs is out:" << QThread::currentThread()->objectName();
    // The watcher goes first, since its handler uses the settings objects deleted after it.
    delete mWatcher;
    delete mWebSettings;
    delete mMachineSettings;
    delete mSettings;
    // Gives up only this object's share of the record.
    mRecord.reset();
}

void GlobalVarStorage::load()
{
    // An earlier record stays alive while someone holds it.
    mRecord = readRecord(*mSettings, mMachineSettings);
}

QString GlobalVarStorage::machineSettingsPath()
{
    // The first folder that holds the file wins; files in later folders are not merged in.
    for (const QString &folder : platform::machinePublicFolders()) {
        const QString path = settingsfiles::publicFile(folder);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

bool GlobalVarStorage::flush(QSettings &settings)
{
    // setValue() only stores in memory, so the status tells about the write only after this call.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    QLOG_WARN() << "public settings: could not write" << settings.fileName() << "(status"
                << int(settings.status()) << ")";
    return false;
}

std::shared_ptr<GlobalVar> GlobalVarStorage::readRecord(QSettings &s, const QSettings *machine)
{
    auto record = std::make_shared<GlobalVar>();
    record->values = std::make_shared<GlobalValueLike>();
    record->texts = std::make_shared<GlobalStringLike>();
    record->maps = std::make_shared<GlobalMapLike>();
    record->utility = GlobalConfigUtil::instance();
    GlobalVar &r = *record;
    GlobalValueLike &v = *r.values;
    GlobalStringLike &t = *r.texts;
    // The user's own value wins; the machine-wide file fills in what it lacks.
    auto text = [&s, machine](const char *key, const QVariant &def = QVariant()) {
        const QString k = QLatin1String(key);
        // Presence decides, not content: a key that is there but empty in the user's file still
        // hides the machine-wide value.
        if (!s.contains(k) && machine && machine->contains(k))
            return machine->value(k, def);
        return s.value(k, def);
    };

    const QVariant name = text("name");
    t.name = name.toString();
    // Invalid only when neither file has the key; an empty name is then written so that the key
    // exists.
    if (!name.isValid()) {
        s.setValue(QStringLiteral("name"), QString());
        flush(s);
    }
    const QString saveDir = text("save_directory").toString();
    // Without a folder the default QDir remains, which stands for the current directory.
    if (!saveDir.isEmpty())
        r.saveDirectory = QDir(saveDir);
    r.log_clear = toInt(text("log_clear", -1));
    r.system_name = text("system_name", QString()).toString();
    // Also catches a key that is present but empty, which the default passed to text() does not
    // cover.
    if (r.system_name.isEmpty()) {
        r.system_name = QStringLiteral("Palvento");
        s.sync();
    }
    r.password_enable = toBool(text("password_enable"));
    r.PinCode = toBool(text("PinCode", QString()));
    r.group_need_mirror = toBool(text("group_need_mirror", QString()));
    v.isMirrorNameNeed = toBool(text("isMirrorNameNeed", QString()));
    r.ssid = text("ssid", QString()).toString();
    r.ip = text("ip", QString()).toString();
    // The number is used only when neither file has the key, and it goes into the record without
    // being saved here.
    r.pwd = text("pwd", sixDigitNumber()).toString();
    r.ScreenTypes = toInt(text("ScreenTypes", 4));
    // Has to come after the name, password_enable and PinCode are read, because the feature word
    // and the texts are built from them.
    updateFeatures(r);
    r.screen_group_mode = toInt(text("screen_group_mode", 1));
    r.password = text("password", sixDigitNumber()).toString();
    v.pwd_enable = toBool(text("pwd_enable", false));
    r.FullScreenMode = toBool(text("FullScreenMode", QStringLiteral("1")));
    r.main_window_style = toInt(text("main_window_style", 0));

    // Screens exist only under a QGuiApplication; in a console process the cast gives null and the
    // screen fields keep their defaults.
    QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    if (screen) {
        // Qt reports the size in scaled units, so 1280 x 720 at ratio 1.5 becomes 1920 x 1080 real
        // pixels.
        const QSize size = screen->size() * screen->devicePixelRatio();
        r.screenWidth = size.width();
        r.screenHeight = size.height();
    }
    // Every id gets an entry with handle 0, so a lookup finds the key before a window is
    // registered.
    for (int id = 1551; id <= 1560; ++id)
        r.maps->windowHandles.insert(id, 0);

    v.mirrorMode = toInt(text("mirrorMode", 1));
    v.castMode = toInt(text("castMode", 1));
    v.floatButton = toInt(text("floatButton", 2));
    v.autoRun = toInt(text("autoRun", 0));
    v.pattern = qint16(toInt(text("pattern", 0)));
    v.autoFillScreen = toBool(text("autoFillScreen", false)) ? 1 : 0;
    v.closeButtonMode = toInt(text("closeButtonMode", 0));
    t.networkDevice = text("networkDevice", QStringLiteral("auto update device")).toString();

    const int language = platform::userDefaultUiLanguage();
    for (int id : UiLanguages) {
        r.maps->uiLanguages << id;
        if (id == language)
            v.listedUiLanguage = true;
    }

    v.pinCodeIntervalTime = toInt(text("pinCodeIntervalTime", 1));
    v.pinCodeWinShowable = toBool(text("pinCodeWinShowable", true));
    v.screenGroupOpened = toInt(text("screenGroupOpened", 0));
    v.annotatorPen = toInt(text("annotatorPen", 1));
    t.skiped_version = text("skiped_version", QString()).toString();

    if (screen) {
        // Only the proportion matters here, so the unscaled geometry will do.
        const QRect g = screen->geometry();
        v.screenShape = g.width() > g.height() ? 0 : (g.width() < g.height() ? 1 : 2);
        v.screenOrientation = int(screen->orientation());
    }
    const QString appData = settingsfiles::dataFolder();
    // The JPEG is preferred when both pictures exist; with neither, the path stays empty.
    if (QFileInfo(appData).isDir()) {
        if (QFileInfo::exists(appData + QStringLiteral("/background.jpg")))
            t.backgroundImage = appData + QStringLiteral("/background.jpg");
        else if (QFileInfo::exists(appData + QStringLiteral("/background.png")))
            t.backgroundImage = appData + QStringLiteral("/background.png");
    }
    return record;
}

void GlobalVarStorage::updateFeatures(GlobalVar &r)
{
    GlobalStringLike &t = *r.texts;
    // Clearing the whole buffers removes the rest of a longer earlier text and supplies the zero
    // that ends identityLine, which memcpy below does not add.
    std::memset(t.featureText, 0, sizeof t.featureText);
    std::memset(t.identityLine, 0, sizeof t.identityLine);
    // Either flag is enough; the two words differ only in bit 0x40.
    r.featureWord = (r.password_enable || r.PinCode) ? 0x3043FF : 0x3043BF;
    std::snprintf(t.featureText, sizeof t.featureText, "0x%x", r.featureWord);
    // A long name is cut (never inside a UTF-8 sequence) so that the whole line fits.
    const QByteArray prefix = "Lumbrix700:";
    const QByteArray suffix = QByteArray(":8121:25123:56789:sn=0x") + QByteArray::number(r.featureWord, 16) + ":8";
    QByteArray name = t.name.toUtf8();
    // One byte is kept for the closing zero: 1024 - 1 - 11 for the prefix - 31 for the suffix
    // leaves 981 bytes for the name.
    const int room = int(sizeof t.identityLine) - 1 - prefix.size() - suffix.size();
    if (name.size() > room) {
        int cut = room;
        // Looks at the first byte to be dropped and steps back while it continues a character. If
        // a two-byte character fills bytes 980 and 981, the cut moves from 981 to 980 and the
        // character goes as a whole.
        while (cut > 0 && (quint8(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    const QByteArray line = prefix + name + suffix;
    std::memcpy(t.identityLine, line.constData(), size_t(line.size()));
}
