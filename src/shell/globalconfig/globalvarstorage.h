#pragma once
#include "shell/globalconfig/globalvar.h"

#include <QMutex>
#include <QObject>

#include <memory>

class QFileSystemWatcher;
class QSettings;

// Process-wide view of the public settings file. Two layers: a machine-wide file an
// administrator sets, only read, and the user's own file, which takes every write;
// the user's value wins where both have one. The record is loaded once; a change of
// a file only refreshes the settings objects.
class GlobalVarStorage : public QObject
{
public:
    static GlobalVarStorage *instance();
    ~GlobalVarStorage() override;

    std::shared_ptr<GlobalVar> get() const { return mRecord; }

    // VornixClient/Palvento.ini in the user's public folder (written).
    static QString publicSettingsPath();
    // The first VornixClient/Palvento.ini of the machine-wide folders (read only);
    // empty when there is none.
    static QString machineSettingsPath();
    // sync() and a Warning naming the file when the write did not reach it.
    static bool flush(QSettings &settings);
    static constexpr int AnnotationWindowId = 1560;

    // Text conversions of the file's values.
    static bool toBool(const QVariant &value);
    static int toInt(const QVariant &value);
    static QString sixDigitNumber();

    QSettings *settings() const { return mSettings; }

    // The record as a load from settings (over the machine-wide layer, when given)
    // gives it (the store loads once).
    static std::shared_ptr<GlobalVar> readRecord(QSettings &settings, const QSettings *machine = nullptr);
    // Feature word and the two texts derived from the flags and the name.
    static void updateFeatures(GlobalVar &record);

private:
    GlobalVarStorage();
    void load();

    QMutex mMutex;
    QSettings *mSettings = nullptr;
    QSettings *mMachineSettings = nullptr;
    QSettings *mWebSettings = nullptr;
    QFileSystemWatcher *mWatcher = nullptr;
    std::shared_ptr<GlobalVar> mRecord;
    int mScreenTypes[5] = {1, 2, 4, 9, 16};
};
