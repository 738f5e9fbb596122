#pragma once

#include <QString>

#include <functional>

// The update settings file: Vornix.ini (ini format) in the per-user application
// data folder. Every read and write opens it anew.
//   Update/SkipVersionNumber    the version the user chose to skip (int, 0)
//   Update/ServiceHost          host[:port] of the update service, or an https:// base
//                               (empty: no check is made)
//   Update/AppKey               the 32-character application key (empty)
//   Update/SigningPublicKeyFile PEM public key (Ed25519 or RSA) that packages must be
//                               signed with; empty: no signature is required
namespace updatesettings {

QString filePath();
int skipVersion();
void setSkipVersion(int version);
QString serviceHost();
QString appKey();
QString signingPublicKeyFile();
// "https://<host>/app_update.php"; empty when the host is unset or names another scheme.
QString serviceUrl();
// The folder packages are downloaded to: private to the user (0700).
QString packageFolder();

} // namespace updatesettings

namespace update {
// Ends the application's event loop; tests replace the handler.
void exitApplication(int code);
void setExitHandler(std::function<void(int)> handler);
} // namespace update
