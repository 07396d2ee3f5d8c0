#pragma once
// A communication library for engine tests: records what the console sends (with the
// virtual time of each send), lets a test play the exchange by injecting frames, and
// reports the open/close operations it was asked for.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/EventLoop.h"
#include "link/CommLibrary.h"

namespace halvern::test {

struct SentFrame {
    int channel;
    std::vector<std::uint8_t> bytes;
    std::int64_t atMs;
};

class FakeCommLibrary : public ICommLibrary {
public:
    explicit FakeCommLibrary(SimulatedEventLoop& loop) : loop_(loop) {}

    // Called for every frame the console sends; a test plays the exchange here.
    std::function<void(const SentFrame&)> onSend;
    std::vector<SentFrame> sent;
    std::vector<std::string> calls;  // operations in the order asked
    int openSocketResult = 1;
    int openComResult = 1;
    int openExResult = 1;
    int openComExResult = 1;
    // Channels that take nothing now (a host that is not connected, a folder that cannot be
    // written): a send there fails and nothing is recorded.
    std::set<int> refused;
    // Sends on these channels before one is refused (-1: no limit); counts down.
    int acceptBeforeRefusing = -1;
    int refusedChannel = 0;

    // The exchange (or host) sends a frame: delivered as the library's thread would, on a
    // link that cannot wait (UDP) unless `canWait`. False when the console did not take it.
    bool Deliver(std::uint8_t from, const std::vector<std::uint8_t>& bytes, bool canWait = false) {
        if (!frameCb_) return false;
        return frameCb_(from, 0, bytes.data(), static_cast<int>(bytes.size()), canWait);
    }
    // The exchange answers `delayMs` from now.
    void DeliverLater(std::int64_t delayMs, std::uint8_t from, std::vector<std::uint8_t> bytes) {
        auto t = std::make_shared<std::unique_ptr<Timer>>();
        *t = loop_.CreateTimer(static_cast<std::uint32_t>(delayMs), true, [this, t, from, bytes] {
            (*t)->SetEnabled(false);
            Deliver(from, bytes);
            loop_.Post([t] { t->reset(); });
        });
    }
    int CountSent(std::uint8_t code) const {
        int n = 0;
        for (const auto& f : sent)
            if (f.bytes.size() > 1 && f.bytes[1] == code) ++n;
        return n;
    }
    void ConnectResult(bool ok) {
        if (connectCb_) connectCb_(ok);
    }
    void LoseLink() {
        if (lostCb_) lostCb_(1);
    }

    void CA_RegDataEventProc(FrameCallback cb) override { frameCb_ = std::move(cb); }
    void SetEventCallback(EventCallback cb) override { eventCb_ = std::move(cb); }
    bool CA_SendData(int channel, const std::uint8_t* data, int count) override {
        if (refused.count(channel)) return false;
        if (channel == refusedChannel && acceptBeforeRefusing >= 0 && acceptBeforeRefusing-- == 0) {
            refused.insert(channel);  // e.g. the host connection drops in the middle of a backlog
            return false;
        }
        SentFrame f{channel, std::vector<std::uint8_t>(data, data + count), loop_.ElapsedMs()};
        sent.push_back(f);
        if (onSend) onSend(f);
        return true;
    }
    void SRV_SetCmdFormat_PBXNetRcv(const std::uint8_t*, int, const std::uint8_t*, int) override {
        calls.push_back("PBXNetFormat");
    }
    void SRV_SetPBXIPAddr(const std::string& a) override { calls.push_back("PBXIPAddr " + a); }
    int SRV_OpenSocket_PBX(int kind, std::uint16_t port) override {
        calls.push_back("OpenSocket_PBX " + std::to_string(kind) + " " + std::to_string(port));
        return openSocketResult;
    }
    void SRV_TCPConnect_PBX(ConnectCallback r, LinkLostCallback l) override {
        calls.push_back("TCPConnect");
        connectCb_ = std::move(r);
        lostCb_ = std::move(l);
    }
    void SRV_TCPDisconnect_PBX() override { calls.push_back("TCPDisconnect"); }
    void SRV_CloseSocket_PBX() override { calls.push_back("CloseSocket_PBX"); }
    void SRV_SetCmdFormat_PBXComRcv(const std::uint8_t*, int, const std::uint8_t*, int) override {
        calls.push_back("PBXComFormat");
    }
    void SRV_SetComParam_PBX(int com, int baud, int, int) override {
        calls.push_back("ComParam_PBX " + std::to_string(com) + " " + std::to_string(baud));
    }
    int SRV_OpenCOM_PBX() override {
        calls.push_back("OpenCOM_PBX");
        return openComResult;
    }
    void SRV_CloseCOM_PBX() override { calls.push_back("CloseCOM_PBX"); }
    void SRV_SetCmdFormat_ExNetRcv(const std::uint8_t*, int, const std::uint8_t*, int) override {
        calls.push_back("ExNetFormat");
    }
    int SRV_OpenSocket_Ex(std::uint16_t port) override {
        calls.push_back("OpenSocket_Ex " + std::to_string(port));
        return openExResult;
    }
    void SRV_CloseSocket_Ex() override { calls.push_back("CloseSocket_Ex"); }
    void SRV_SetCmdFormat_ExComRcv(const std::uint8_t*, int, const std::uint8_t*, int) override {
        calls.push_back("ExComFormat");
    }
    void SRV_SetComParam_Ex(int com, int baud, int, int) override {
        calls.push_back("ComParam_Ex " + std::to_string(com) + " " + std::to_string(baud));
    }
    int SRV_OpenCOM_Ex() override {
        calls.push_back("OpenCOM_Ex");
        return openComExResult;
    }
    void SRV_CloseCOM_Ex() override { calls.push_back("CloseCOM_Ex"); }
    void SRV_SetFileFolder(const std::string& f) override { calls.push_back("FileFolder " + f); }

private:
    SimulatedEventLoop& loop_;
    FrameCallback frameCb_;
    EventCallback eventCb_;
    ConnectCallback connectCb_;
    LinkLostCallback lostCb_;
};

}  // namespace halvern::test
