#pragma once

#include <cstdint>

#include "store/sized_columns.h"

namespace corvane::core {

// How large each kind of data another account can write into the relay may be before it is read.
// Anything over its limit is skipped unread: a reader asks for the size first (BoundedCells for
// rows, the file's size for files) and never loads what it would refuse. Every id, time and short
// text a query seeks, filters or orders by, and every text a row is read for whole, is checked as
// it is written instead (sizeColumns): a longer one is never stored.
namespace relay_limits {

// Sealed bodies and files.
// A sealed envelope's body in a mailbox.
inline constexpr int64_t kEnvelopeBody = 1024 * 1024;
// A sealed entry of a group's log: a signed change or a sealed message (files travel beside it).
inline constexpr int64_t kLogBody = 1024 * 1024;
// The box a member's epoch key is sealed in.
inline constexpr int64_t kEpochKeyBox = 4 * 1024;
// A user's published profile, read as JSON afterwards within the same bound.
inline constexpr int64_t kProfile = 256 * 1024;
// An attached file as the relay stores it (encrypted), and the picture that stands for it.
inline constexpr int64_t kFile = 2LL * 1024 * 1024 * 1024;
inline constexpr int64_t kThumbnail = 16 * 1024 * 1024;

// Cells of a row.
// A name inside a row: a user, group, link or poll id, a sender, a kind, a role or a status.
inline constexpr int64_t kRowName = 256;
// A number column: an integer, never a text or a blob that would compare above every number.
inline constexpr int64_t kRowNumber = SizedColumn::kInteger;
// How much of a log row's group id and kind an index holds (one character past a name's limit, so a
// longer text never equals a name).
inline constexpr int64_t kIndexedNameChars = kRowName + 1;

// Short texts people write.
// A friend request's message: the client's field holds 64 wide characters, a few hundred bytes.
inline constexpr int64_t kRequestMessage = 4 * 1024;
// A remark on a user and the nickname the directory is searched by (both far under this).
inline constexpr int64_t kRemark = 4 * 1024;
inline constexpr int64_t kNickname = 1024;
// A group's name and description, and the address of its picture.
inline constexpr int64_t kGroupName = 256;
inline constexpr int64_t kGroupDescription = 2048;
inline constexpr int64_t kAvatarAddress = 2048;

// A poll's title, description and options (a JSON list of texts, each escaped at worst to six bytes
// a byte), as the relay keeps them beside the poll's message.
inline constexpr int64_t kPollTitle = 1024;
inline constexpr int64_t kPollDescription = 4 * 1024;
inline constexpr int64_t kPollOptions = 128 * 1024;

// Signed friendship facts: the nonce (ours are 32 hex digits, a derived one 64 and a prefix) and the
// signature (base64 of 64 bytes).
inline constexpr int64_t kFactNonce = 80;
inline constexpr int64_t kFactSignature = 128;

}  // namespace relay_limits

}  // namespace corvane::core
