#pragma once
// The upload of every parameter of the exchange into the database copy: the request
// "*034567#", then a wait (the event loop keeps running, so the board stays live) until
// the exchange's end message has written what it sent. The wait ends early, with nothing
// changed, when the exchange falls silent for too long, the link closes or the operator
// stops it.
#include <cstdint>
#include <functional>
#include <string>

#include "core/Result.h"

namespace halvern {

class EventLoop;
class PbxDialogue;
class ParamReadBack;

inline constexpr const char* kUploadRequesting = "正在请求交换机参数,请稍候...";
inline constexpr const char* kUploadReceiving = "正在上传交换机参数,请稍候...";
inline constexpr const char* kUploadDone = "参数上传完毕";
inline constexpr const char* kUploadFailed = "上传参数失败!";

class ParamUpload {
public:
    ParamUpload(EventLoop& loop, PbxDialogue& dialogue, ParamReadBack& readBack)
        : loop_(loop), dialogue_(dialogue), readBack_(readBack) {}

    // Runs the upload: success when the exchange's parameters are in the database, otherwise
    // the reason in words. The result text for the operator ("参数上传完毕" or "上传参数失败!")
    // is given back when asked for.
    Status Run(std::string* message = nullptr);

    // Told of each progress text.
    std::function<void(const std::string&)> onProgress;
    // Asked between waits; true ends the upload (nothing changed).
    std::function<bool()> stopRequested;
    // The longest silence of the exchange during the upload.
    std::uint32_t silenceLimitMs = 30000;

private:
    Status Fail(std::string* message, const std::string& why);
    EventLoop& loop_;
    PbxDialogue& dialogue_;
    ParamReadBack& readBack_;
};

}  // namespace halvern
