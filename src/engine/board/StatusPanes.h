#pragma once
// The status bar of the main window as observable state: user, exchange clock, exchange
// link, host interface and start-up tips.
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace halvern {

enum class Pane { User = 0, Clock, Com, Interface, Tips, Count };

struct StatusPane {
    std::string text;
    int picture = 3;  // 3 normal, 4 failed
};

class StatusPanes {
public:
    using Observer = std::function<void(Pane)>;
    const StatusPane& Get(Pane p) const { return panes_[static_cast<size_t>(p)]; }
    const std::string& Text(Pane p) const { return Get(p).text; }
    void SetText(Pane p, const std::string& text) {
        auto& s = panes_[static_cast<size_t>(p)];
        if (s.text == text) return;
        s.text = text;
        Changed(p);
    }
    void Set(Pane p, const std::string& text, int picture) {
        auto& s = panes_[static_cast<size_t>(p)];
        if (s.text == text && s.picture == picture) return;
        s.text = text;
        s.picture = picture;
        Changed(p);
    }
    void SetPicture(Pane p, int picture) {
        auto& s = panes_[static_cast<size_t>(p)];
        if (s.picture == picture) return;
        s.picture = picture;
        Changed(p);
    }
    // Observers are called on every change; the returned id removes one.
    int AddObserver(Observer o) {
        observers_.push_back(std::move(o));
        return static_cast<int>(observers_.size()) - 1;
    }
    void RemoveObserver(int id) {
        if (id >= 0 && static_cast<size_t>(id) < observers_.size()) observers_[static_cast<size_t>(id)] = nullptr;
    }

private:
    void Changed(Pane p) {
        for (auto& o : observers_)
            if (o) o(p);
    }
    std::array<StatusPane, static_cast<size_t>(Pane::Count)> panes_{};
    std::vector<Observer> observers_;
};

}  // namespace halvern
