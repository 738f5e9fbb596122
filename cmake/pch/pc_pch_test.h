// The common headers of the test programs: those of the client plus Qt Test.
#pragma once

#include "pc_pch.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
