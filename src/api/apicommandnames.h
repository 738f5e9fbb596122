#pragma once
#include <QStringList>

// The command keys in dispatch order.
const QStringList &ApiCommandNames();
