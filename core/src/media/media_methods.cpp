// Media services usable before sign-in: the voice pitch shift, link previews and downloaded images
// whose local paths are recorded in the public store.
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "media/pitch_shift.h"
#include "messaging/http_fetch.h"
#include "social/avatar_store.h"
#include "store/kv_store.h"
#include "store/paths.h"
#include "system/account.h"
#include "system/registries.h"

namespace corvane::core {

namespace {

std::string imageExtension(const std::string& contentType) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"image/png", ".png"}, {"image/jpeg", ".jpg"}, {"image/gif", ".gif"}, {"image/webp", ".webp"}};
    for (const auto& [type, ext] : kTypes) {
        if (contentType == type) {
            return ext;
        }
    }
    return {};
}

std::string imageCacheDir(const Call& call) {
    if (const auto account = call.sharedAccount()) {
        return account->cacheDir() + "/corvane/images";
    }
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
        return std::string(xdg) + "/corvane/images";
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/tmp") + "/.cache/corvane/images";
}

// Pictures and voice files are kept for the account that shows or records them. Between a wipe and
// the next account there is none: what asks then is a screen of the wiped account on its way out,
// and what it would keep is what the wipe removed.
void refuseWhileClosedByWipe(Call& call) {
    if (!call.sharedAccount() && call.context().closedByWipe()) {
        throw MethodError(kCodeNoAccount, "no account is open");
    }
}

// Downloads an image and records where it lies under `keyPrefix` + the address. The file is named by
// a digest of the address, so no part of the address reaches the path. The file and its record are
// written together, and neither once a wipe has begun since the call did.
void downloadImage(Call& call, const std::string& keyPrefix) {
    const std::string url = call.request().args;
    if (!HttpFetch::isHttpUrl(url) || url.size() > 4096) {
        throw MethodError(kCodeBadRequest, "not an http(s) address");
    }
    refuseWhileClosedByWipe(call);
    const auto response = HttpFetch::get(url, {.maxBytes = 10 * 1024 * 1024, .timeoutMs = 4500});
    if (!response || response->status < 200 || response->status >= 300) {
        throw MethodError(kCodeFailed, "download failed");
    }
    const std::string ext = imageExtension(response->contentType);
    if (ext.empty()) {
        throw MethodError(kCodeFailed, "not an image");
    }
    std::array<uint8_t, 16> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(url.data()),
                       url.size(), nullptr, 0);
    std::array<char, 33> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    const std::string dir = imageCacheDir(call);
    const std::string path = dir + "/" + hex.data() + ext;
    const std::string tmp = path + ".part";
    KvStore& records = call.publicStore();
    call.writeUnlessWiped([&] {
        ensureDirectory(dir);
        {
            createPrivateFile(tmp);
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(response->body.data(), static_cast<std::streamsize>(response->body.size()));
            if (!out) {
                std::error_code ignored;
                std::filesystem::remove(tmp, ignored);
                throw MethodError(kCodeFailed, "cannot store the image");
            }
        }
        std::filesystem::rename(tmp, path);
        records.set(keyPrefix + url, path, 0);
    });
}

}  // namespace

void registerMediaArea(Registries& registries) {
    const MethodRegistry::Options open{.needsAccount = false};
    registries.methods.add("public.audio.pitchShift", open, [](Call& call) {
        const auto body = call.object();
        const auto& factor = requireValue(body, "factor");
        if (!factor.is_number()) {
            throw MethodError(kCodeBadRequest, "\"factor\" must be a number");
        }
        refuseWhileClosedByWipe(call);
        const auto input = requireString(body, "input_path");
        const auto output = requireString(body, "output_path");
        auto result = PitchShift::Result::WriteFailed;
        call.writeUnlessWiped([&] { result = PitchShift::run(input, factor.get<double>(), output); });
        switch (result) {
            case PitchShift::Result::Ok:
                return Reply::ok();
            case PitchShift::Result::MissingInput:
                return Reply::error(kCodeFailed, "input file not found");
            case PitchShift::Result::UnreadableInput:
                return Reply::error(kCodeFailed, "unsupported audio format");
            case PitchShift::Result::BadFactor:
                return Reply::error(kCodeBadRequest, "the factor must be positive and finite");
            case PitchShift::Result::WriteFailed:
                break;
        }
        return Reply::error(kCodeFailed, "cannot write the output file");
    });
    registries.methods.add("http.fetchLinkPreview", open, [](Call& call) {
        const auto url = requireString(call.object(), "url");
        if (!HttpFetch::isHttpUrl(url)) {
            throw MethodError(kCodeBadRequest, "not an http(s) address");
        }
        return Reply::ok(HttpFetch::linkPreview(url, {.maxBytes = 1024 * 1024, .timeoutMs = 8000}));
    });
    registries.methods.add("public.downloadAndKVStoreAvatars", open, [](Call& call) {
        // Avatars uploaded here are already on this machine, inside the relay's store.
        const std::string& url = call.request().args;
        if (url.rfind("file:", 0) == 0) {
            const std::string path = AvatarStore(call.context().relayDir()).resolve(url);
            if (path.empty()) {
                throw MethodError(kCodeBadRequest, "not an avatar of this relay");
            }
            refuseWhileClosedByWipe(call);
            KvStore& records = call.publicStore();
            call.writeUnlessWiped([&] { records.set("userAvatarPath:" + url, path, 0); });
            return Reply::ok();
        }
        downloadImage(call, "userAvatarPath:");
        return Reply::ok();
    });
    registries.methods.add("public.downloadAndKVStorePreview", open, [](Call& call) {
        downloadImage(call, "previewImagePath:");
        return Reply::ok();
    });
}

}  // namespace corvane::core
