#include "front/ecr_stream.hpp"

#include <gtest/gtest.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A plain ECR connection over loopback: `ecr` is the bridge's end, `peer` the cash register's.
struct PlainPair {
    asio::io_context io;
    tcp::socket peer{io};
    std::optional<morva::front::EcrStream> ecr;

    PlainPair() {
        tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
        peer.connect(acceptor.local_endpoint());
        ecr.emplace(acceptor.accept());
    }

    // One write_some of these pieces; how much it says it wrote.
    std::size_t writeSome(const std::vector<asio::const_buffer>& pieces) {
        boost::system::error_code result;
        std::size_t written = 0;
        ecr->async_write_some(pieces, [&](boost::system::error_code ec, std::size_t n) {
            result = ec;
            written = n;
        });
        io.run();
        io.restart();
        EXPECT_FALSE(result) << result.message();
        return written;
    }

    std::string peerReads(std::size_t n) {
        std::string got(n, '\0');
        asio::read(peer, asio::buffer(got));
        return got;
    }
};

// A frame's header and payload are two pieces: written apart they cost the ECR two segments
// and a wake-up each.
TEST(EcrStream, PlainWriteSomeTakesAFramesHeaderAndPayloadInOneCall) {
    PlainPair pair;
    const std::string header = "\x81\x69";
    const std::string payload(105, 'p');
    const std::string empty;
    ASSERT_EQ(pair.writeSome({asio::buffer(empty), asio::buffer(header), asio::buffer(payload)}),
              header.size() + payload.size());
    EXPECT_EQ(pair.peerReads(header.size() + payload.size()), header + payload);
}

TEST(EcrStream, PlainWriteSomeTakesAtMostEightPiecesAndTheRestFollows) {
    PlainPair pair;
    std::vector<std::string> texts;
    for (char c = 'a'; c <= 'j'; ++c) {
        texts.emplace_back(3, c);
    }
    std::vector<asio::const_buffer> pieces;
    for (const auto& t : texts) {
        pieces.push_back(asio::buffer(t));
    }
    ASSERT_EQ(pair.writeSome(pieces), 8u * 3);
    EXPECT_EQ(pair.writeSome({pieces.begin() + 8, pieces.end()}), 2u * 3);
    EXPECT_EQ(pair.peerReads(30), "aaabbbcccdddeeefffggghhhiiijjj");
}

}  // namespace
