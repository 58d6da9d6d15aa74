#pragma once
// A peer that keeps every answer the terminal sends it.

#include "sim/peer.hpp"

#include <optional>
#include <string>
#include <vector>

namespace simtest {

class RecordingPeer : public morva::sim::Peer {
  public:
    explicit RecordingPeer(std::string name = "test") : name_(std::move(name)) {}
    void write(morva::sim::Outgoing message) override {
        frames.push_back(message.frame);
        written.push_back(std::move(message));
    }
    void hangUp() override { hungUpAfter = frames.size(); }
    const std::string& name() const override { return name_; }

    std::vector<std::string> frames;
    std::vector<morva::sim::Outgoing> written;  // the same frames with how they were to be written
    std::optional<std::size_t> hungUpAfter;     // how many frames had come when it hung up

  private:
    std::string name_;
};

}  // namespace simtest
