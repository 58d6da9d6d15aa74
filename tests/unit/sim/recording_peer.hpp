#pragma once
// A peer that keeps every answer the terminal sends it.

#include "sim/peer.hpp"

#include <string>
#include <vector>

namespace simtest {

class RecordingPeer : public sim::Peer {
  public:
    explicit RecordingPeer(std::string name = "test") : name_(std::move(name)) {}
    void send(std::string frame) override { frames.push_back(std::move(frame)); }
    const std::string& name() const override { return name_; }

    std::vector<std::string> frames;

  private:
    std::string name_;
};

}  // namespace simtest
