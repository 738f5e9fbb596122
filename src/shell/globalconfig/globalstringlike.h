#pragma once
#include <QString>

// Texts of the public settings record.
struct GlobalStringLike
{
    QString name;
    char featureText[1024] = {};
    char identityLine[1024] = {};
    QString backgroundImage;
    QString networkDevice;
    QString skiped_version;
};
