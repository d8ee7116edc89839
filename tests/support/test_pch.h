// What nearly every Qt test program includes, parsed once for all of them: GoogleTest, Qt's
// widgets and test library, and QCoro's task. A program adds its own headers on top.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QtCore>
#include <QtGui/QtGui>
#include <QtTest/QtTest>
#include <QtWidgets/QtWidgets>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
