// The Qt headers nearly every client library includes, parsed once for all of them in the sanitised
// tree (see corvane_apply_client_pch).
#pragma once

#include <QtCore/QtCore>
#include <QtGui/QtGui>
#include <QtWidgets/QtWidgets>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>
