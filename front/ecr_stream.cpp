// The one file that instantiates the TLS stream (and Beast's TLS detection) for the front: a
// stream over TLS is slow to compile, so it is not a template parameter of the whole front.
#include "front/ecr_stream.hpp"

#include "front/tls_server.hpp"
#include "front/tls_stream.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/detect_ssl.hpp>

namespace morva::front {

using boost::system::error_code;

// TLS over the connection's socket; holds the pair's context as long as it lives.
class TlsLayer {
  public:
    TlsLayer(EcrStream::Socket& socket, std::shared_ptr<asio::ssl::context> context)
        : context_(std::move(context)), stream_(socket, *context_) {}

    std::shared_ptr<asio::ssl::context> context_;
    asio::ssl::stream<EcrStream::Socket&> stream_;
};

EcrStream::EcrStream(Socket socket) : socket_(std::make_unique<Socket>(std::move(socket))) {}
EcrStream::EcrStream(EcrStream&&) noexcept = default;
EcrStream::~EcrStream() = default;

void EcrStream::adoptTls(std::unique_ptr<TlsLayer> tls) {
    tls_ = std::move(tls);
}

void EcrStream::readSome(asio::mutable_buffer buffer, Handler handler) {
    if (tls_) {
        tls_->stream_.async_read_some(buffer, std::move(handler));
    } else {
        socket_->async_read_some(buffer, std::move(handler));
    }
}

void EcrStream::writeSome(const Pieces& pieces, Handler handler) {
    if (tls_) {
        tls_->stream_.async_write_some(gather(pieces), std::move(handler));
    } else {
        // Empty pieces at the end are harmless: the socket takes them as empty iovecs.
        socket_->async_write_some(pieces, std::move(handler));
    }
}

asio::const_buffer EcrStream::gather(const Pieces& pieces) {
    if (pieces[0].size() >= gatherLimit) {
        return pieces[0];
    }
    gathered_.clear();
    for (const auto& piece : pieces) {
        if (gathered_.size() >= gatherLimit) {
            break;
        }
        const std::size_t take = std::min(piece.size(), gatherLimit - gathered_.size());
        const auto* data = static_cast<const unsigned char*>(piece.data());
        gathered_.insert(gathered_.end(), data, data + take);
    }
    return asio::buffer(gathered_);
}

asio::awaitable<error_code> openEcrStream(EcrStream& stream, beast::flat_buffer& buffer,
                                          TlsServer& tls) {
    constexpr auto tupled = asio::as_tuple(asio::use_awaitable);
    auto [ec, isTls] = co_await beast::async_detect_ssl(stream.socket(), buffer, tupled);
    if (ec || !isTls) {
        co_return ec;
    }
    auto layer = std::make_unique<TlsLayer>(stream.socket(), tls.current());
    auto* ssl = layer.get();
    stream.adoptTls(std::move(layer));
    auto [handshakeError, used] = co_await ssl->stream_.async_handshake(
        asio::ssl::stream_base::server, buffer.data(), tupled);
    buffer.consume(used);
    co_return handshakeError;
}

}  // namespace morva::front
