#pragma once
#include <QtGlobal>

namespace platform {

// The user's interface language as a language identifier of the kind the
// client's tables use (e.g. 0x0409 English (US), 0x0419 Russian), taken from
// the locale of the session (LANGUAGE / LC_ALL / LC_MESSAGES / LANG). 0x0409
// when the locale has no identifier in the table.
quint16 userDefaultUiLanguage();

} // namespace platform
