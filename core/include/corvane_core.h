/* The nine C exports of the core library.
 *
 * Every text is NUL-terminated UTF-8. Every returned text is allocated with malloc and belongs to the
 * caller, who releases it with free. No argument pointer (the byte buffer included) is kept after a
 * call returns. Every function may be called from any thread. */
#ifndef CORVANE_CORE_H
#define CORVANE_CORE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define CORVANE_CORE_EXPORT __attribute__((visibility("default")))
#else
#define CORVANE_CORE_EXPORT
#endif

/* Opens the public key-value store and starts the event server.
 * Returns {"type":"unix","address":<socket path>,"token":<authentication token>}, or, when it cannot
 * start, {"code":<non-zero>,"message":<reason>} without an address. */
CORVANE_CORE_EXPORT char* InitPublicC(const char* support_dir, const char* app_set_id, const char* time_zone,
                                      bool flag);

/* Opens the account described by the identity JSON text; false when it cannot be opened. */
CORVANE_CORE_EXPORT bool InitC(const char* support_dir, const char* cache_dir, const char* identity_json,
                               bool flag);

/* Creates an account and opens it. Returns {"code":0,"message":"","data":<identity JSON text>}. */
CORVANE_CORE_EXPORT char* RegisterAndInitC(const char* support_dir, const char* cache_dir,
                                           const char* nickname, const char* custom_server_url, bool flag);

/* Synchronous method call; returns the reply {"code","message"[,"data"]}. */
CORVANE_CORE_EXPORT char* CallFunc(const char* method, const char* args);

/* Method call without a reply. */
CORVANE_CORE_EXPORT void CallFuncNoResp(const char* method, const char* args);

/* Asynchronous method call: returns a request id at once, the reply follows as an apiResponse event. */
CORVANE_CORE_EXPORT char* CallFuncAsync(const char* method, const char* args);

/* Asynchronous method call with a byte buffer, which is copied before the call returns. */
CORVANE_CORE_EXPORT char* CallFuncComplexAsync(const char* method, const char* args, const uint8_t* bytes,
                                               int32_t length);

/* Releases a text returned by this library (the same as free). */
CORVANE_CORE_EXPORT void FreeCString(char* text);

/* Synchronous method call with a byte buffer. */
CORVANE_CORE_EXPORT char* CallFuncComplex(const char* method, const char* args, const uint8_t* bytes,
                                          int32_t length);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_CORE_H */
