/*
 * Gives SecureKeyStore its one out-of-line definition, the defaulted virtual destructor.
 */
#include "platform/secure_key_store.h"

SecureKeyStore::~SecureKeyStore() = default;
