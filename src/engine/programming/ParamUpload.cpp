/*
 * Runs one parameter upload: it clears any earlier read-back, arms the dialogue to await the
 * upload, sends the request, then spins the event loop until the dialogue stops awaiting. Activity
 * is judged by ParamReadBack's message count, and success by a new commit that was accepted. Every
 * failure path goes through Fail, which cancels the dialogue's wait and discards the read-back
 * before returning the reason.
 */
#include "ParamUpload.h"

#include "ParamReadBack.h"
#include "PbxCommands.h"
#include "core/EventLoop.h"
#include "link/PbxDialogue.h"

namespace halvern {

Status ParamUpload::Fail(std::string* message, const std::string& why) {
    // What arrived so far is dropped: the database keeps its earlier copy.
    dialogue_.CancelParamUpload();
    readBack_.Discard();
    if (message) *message = kUploadFailed;
    return halvern::Fail(why);
}

Status ParamUpload::Run(std::string* message) {
    auto progress = [this](const char* text) {
        if (onProgress) onProgress(text);
    };
    auto stopped = [this] { return stopRequested && stopRequested(); };
    readBack_.Discard();
    dialogue_.AwaitParamUpload();
    progress(kUploadRequesting);
    // Taken after arming, so only a commit made during this upload counts at the end.
    const std::uint64_t commitsBefore = readBack_.Commits();
    // The request is always sent, also when the console works offline.
    const PbxCommand request = CmdRequestParams();
    if (!dialogue_.SendPbxCommand(request.text, false, request.firstWait, request.secondWait))
        return Fail(message,
                    stopped() ? "stopped by the operator" : "the exchange did not accept the upload request");
    if (stopped()) return Fail(message, "stopped by the operator");
    progress(kUploadReceiving);

    std::uint64_t seen = readBack_.MessagesSeen();
    std::uint32_t lastActivity = loop_.TickCount();
    while (dialogue_.AwaitingParamUpload()) {
        if (dialogue_.LinkClosing()) return Fail(message, "the link to the exchange was closed");
        if (stopped()) return Fail(message, "stopped by the operator");
        const std::uint32_t now = loop_.TickCount();
        if (readBack_.MessagesSeen() != seen) {
            seen = readBack_.MessagesSeen();
            lastActivity = now;
        } else if (now - lastActivity >= silenceLimitMs) {
            return Fail(message,
                        "the exchange sent no parameter for " + std::to_string(silenceLimitMs / 1000) + " s");
        }
        // The predicate wakes the wait when a loop condition may have changed. stopRequested is
        // not in it, so a stop is only seen once the wait returns.
        loop_.WaitFor(
            [&] { return !dialogue_.AwaitingParamUpload() || dialogue_.LinkClosing() || readBack_.MessagesSeen() != seen; },
            10);
    }
    // The dialogue stopped awaiting, but no commit happened since the snapshot.
    if (readBack_.Commits() == commitsBefore)
        return Fail(message, "the exchange ended the upload without starting it");
    if (!readBack_.LastCommitOk()) return Fail(message, "the database refused the exchange's parameters");
    if (message) *message = kUploadDone;
    return {};
}

}  // namespace halvern
