#pragma once
#include "shell/globalconfig/globalvar.h"

#include <QMutex>
#include <QObject>

#include <memory>

class QFileSystemWatcher;
class QSettings;

// Process-wide view of the public settings file, shared by every user of the PC.
// The record is loaded once; a change of the file only refreshes the settings object.
class GlobalVarStorage : public QObject
{
public:
    static GlobalVarStorage *instance();
    ~GlobalVarStorage() override;

    std::shared_ptr<GlobalVar> get() const { return mRecord; }

    // VornixClient/Palvento.ini in the public folder.
    static QString publicSettingsPath();
    static constexpr int AnnotationWindowId = 1560;

    // Text conversions of the file's values.
    static bool toBool(const QVariant &value);
    static int toInt(const QVariant &value);
    static QString sixDigitNumber();

    QSettings *settings() const { return mSettings; }

    // The record as a load from settings gives it (the store loads once).
    static std::shared_ptr<GlobalVar> readRecord(QSettings &settings);
    // Feature word and the two texts derived from the flags and the name.
    static void updateFeatures(GlobalVar &record);

private:
    GlobalVarStorage();
    void load();

    QMutex mMutex;
    QSettings *mSettings = nullptr;
    QSettings *mWebSettings = nullptr;
    QFileSystemWatcher *mWatcher = nullptr;
    std::shared_ptr<GlobalVar> mRecord;
    int mScreenTypes[5] = {1, 2, 4, 9, 16};
};
