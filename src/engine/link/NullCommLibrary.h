/*
 * Implements the library interface without any transport. Every open reports success, every send
 * reports that it was handed over, and every setting is ignored. The only state is the frame
 * callback, which Deliver calls directly on the caller's thread.
 */
#pragma once
// A communication library that opens everything and sends nowhere; frames are given to the
// console by calling Deliver. For benchmarks and fuzzing of the receive path.
#include <string>

#include "CommLibrary.h"

namespace halvern {

class NullCommLibrary : public ICommLibrary {
public:
    // to is always 0 and canWait is false, as on UDP, so a frame the callback refuses is lost.
    void Deliver(std::uint8_t from, const std::uint8_t* data, int count) {
        if (cb_) cb_(from, 0, data, count, false);
    }
    void CA_RegDataEventProc(FrameCallback c) override { cb_ = std::move(c); }
    void SetEventCallback(EventCallback) override {}
    // Returns success without sending. CA_SendAccepted is not overridden and calls this method, so
    // it also returns true.
    bool CA_SendData(int, const std::uint8_t*, int) override { return true; }
    void SRV_SetCmdFormat_PBXNetRcv(const std::uint8_t*, int, const std::uint8_t*, int) override {}
    void SRV_SetPBXIPAddr(const std::string&) override {}
    int SRV_OpenSocket_PBX(int, std::uint16_t) override { return 1; }
    void SRV_TCPConnect_PBX(ConnectCallback, LinkLostCallback) override {}
    void SRV_TCPDisconnect_PBX() override {}
    void SRV_CloseSocket_PBX() override {}
    void SRV_SetCmdFormat_PBXComRcv(const std::uint8_t*, int, const std::uint8_t*, int) override {}
    void SRV_SetComParam_PBX(int, int, int, int) override {}
    int SRV_OpenCOM_PBX() override { return 1; }
    void SRV_CloseCOM_PBX() override {}
    void SRV_SetCmdFormat_ExNetRcv(const std::uint8_t*, int, const std::uint8_t*, int) override {}
    int SRV_OpenSocket_Ex(std::uint16_t) override { return 1; }
    void SRV_CloseSocket_Ex() override {}
    void SRV_SetCmdFormat_ExComRcv(const std::uint8_t*, int, const std::uint8_t*, int) override {}
    void SRV_SetComParam_Ex(int, int, int, int) override {}
    int SRV_OpenCOM_Ex() override { return 1; }
    void SRV_CloseCOM_Ex() override {}
    void SRV_SetFileFolder(const std::string&) override {}

private:
    FrameCallback cb_;
};

}  // namespace halvern
