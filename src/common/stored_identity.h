#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The account identity lives in the platform's secure key store under one fixed entry. Every
// operation throws SecureStoreError when the store cannot be reached; there is no plain-text fallback.
inline constexpr const char* kIdentityEntry = "orlimo_identity";

// The stored identity JSON text, or the empty text when there is none.
QCoro::Task<QString> readIdentity();
// Replaces the stored identity.
QCoro::Task<> saveIdentity(QString identity);
QCoro::Task<> deleteIdentity();
