#pragma once
// The byte stream of one ECR connection, plain TCP or TLS over it: one type for the whole
// front, so that requests, the page and the session are served alike over both. The TLS
// layer lives in tls_stream.cpp, the one file that instantiates it.

#include <array>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <vector>

namespace morva::front {

class TlsLayer;

class EcrStream {
  public:
    using Socket = boost::asio::ip::tcp::socket;
    using executor_type = Socket::executor_type;
    using Handler =
        boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;

    explicit EcrStream(Socket socket);
    EcrStream(EcrStream&&) noexcept;
    EcrStream& operator=(EcrStream&&) = delete;
    ~EcrStream();

    // Puts TLS over the connection (tls_stream.cpp); the stream is plain until then.
    void adoptTls(std::unique_ptr<TlsLayer> tls);
    bool secure() const { return tls_ != nullptr; }
    TlsLayer* tls() { return tls_.get(); }

    // The TCP connection underneath, for closing, cancelling and its options.
    Socket& socket() { return *socket_; }

    executor_type get_executor() noexcept { return socket_->get_executor(); }

    template <class MutableBuffers, class ReadToken>
    auto async_read_some(const MutableBuffers& buffers, ReadToken&& token) {
        return boost::asio::async_initiate<ReadToken, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, boost::asio::mutable_buffer buffer) {
                readSome(buffer, Handler(std::move(handler)));
            },
            token, firstBuffer<boost::asio::mutable_buffer>(buffers));
    }

    template <class ConstBuffers, class WriteToken>
    auto async_write_some(const ConstBuffers& buffers, WriteToken&& token) {
        return boost::asio::async_initiate<WriteToken,
                                           void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const Pieces& pieces) {
                writeSome(pieces, Handler(std::move(handler)));
            },
            token, piecesOf(buffers));
    }

    // What the WebSocket layer calls when it gives a connection up.
    friend void beast_close_socket(EcrStream& stream) {
        boost::system::error_code ignored;
        stream.socket().close(ignored);
    }

  private:
    // The pieces of one write_some that go to the socket in one system call: a WebSocket frame
    // is two (its header and its payload), and sent apart they cost two calls and two segments.
    static constexpr std::size_t maxPieces = 8;
    using Pieces = std::array<boost::asio::const_buffer, maxPieces>;

    // On the heap, so that the TLS layer's reference to it survives a move of the stream.
    std::unique_ptr<Socket> socket_;
    std::unique_ptr<TlsLayer> tls_;
    // Small pieces of one write gathered into one TLS record.
    std::vector<unsigned char> gathered_;

    // Over TLS at most this much of a write is gathered (one record's worth).
    static constexpr std::size_t gatherLimit = 16 * 1024;

    void readSome(boost::asio::mutable_buffer buffer, Handler handler);
    void writeSome(const Pieces& pieces, Handler handler);
    // Over TLS: the first pieces gathered into one record, or the first alone when it fills one.
    boost::asio::const_buffer gather(const Pieces& pieces);

    template <class Buffer, class Buffers>
    static Buffer firstBuffer(const Buffers& buffers) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it) {
            Buffer b(*it);
            if (b.size() > 0) {
                return b;
            }
        }
        return Buffer{};
    }

    // A write_some may write less than it is given: the first non-empty pieces, up to
    // maxPieces of them.
    template <class ConstBuffers>
    static Pieces piecesOf(const ConstBuffers& buffers) {
        Pieces pieces{};
        std::size_t n = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers) && n < maxPieces; ++it) {
            boost::asio::const_buffer b(*it);
            if (b.size() > 0) {
                pieces[n++] = b;
            }
        }
        return pieces;
    }
};

}  // namespace morva::front
