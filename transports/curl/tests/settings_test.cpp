#include <sys/stat.h>

#include <atomic>
#include <boost/asio.hpp>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "httpclient_testing/black_hole.h"
#include "support.h"
#include "support/owning_stream.h"

namespace tavrin::httpclient_curl {
namespace {

using httpclient_testing::BlackHole;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::HasSubstr;

class Settings : public OnBothRoads {
protected:
    // Expects the timeout, not before the limit nor long after it, and returns the code seen by the
    // strategy.
    int expectTimeout(const CurlHttpClient& client, HttpRequest request, milliseconds limit) {
        int code = 0;
        ClientConfiguration configuration = client.getClientConfiguration();
        configuration.setRetryStrategy([&](const HttpRequest&, const HttpResponse& response,
                                           const std::exception_ptr&, int, int) {
            code = static_cast<int>(response.getResponseCode());
            return false;
        });
        request.setClientConfiguration(configuration);
        const auto start = steady_clock::now();
        EXPECT_EQ(failureOf<HttpRequestTimeoutException>([&] { send(client, std::move(request)); }),
                  "Request timed out.");
        const auto took = steady_clock::now() - start;
        EXPECT_GE(took, limit - milliseconds(5));
        EXPECT_LE(took, limit + milliseconds(250));
        return code;
    }
};
ON_BOTH_ROADS(Settings);

TEST_P(Settings, ConnectTimeoutLimitsTheConnection) {
    BlackHole hole;
    const CurlHttpClient client(once().withConnectTimeout(200));
    EXPECT_EQ(expectTimeout(client, get(hole.url()), milliseconds(200)), -1);
}

TEST_P(Settings, ConnectTimeoutIsThatOfTheRequestThoughTheOneBeforeHadAnother) {
    BlackHole hole;
    FaultServer server;
    const CurlHttpClient client(once().withConnectTimeout(60000).withMaxThreads(1));
    send(client, get(server.url()));
    HttpRequest request = get(hole.url());
    request.setClientConfiguration(once().withConnectTimeout(200));

    EXPECT_THROW(send(client, std::move(request)), HttpRequestTimeoutException);
}

TEST_P(Settings, ConnectTimeoutCoversTls) {
    FaultServerOptions options;
    options.plan = "mute";
    options.tls = httpclient_testing::TlsKind::GOOD;
    FaultServer server(std::move(options));
    const CurlHttpClient client(
        once().withConnectTimeout(300).withCertificateFile(server.caFile()));
    EXPECT_EQ(expectTimeout(client, get(server.url()), milliseconds(300)), -1);
}

TEST_P(Settings, ResponseTimeoutRunsFromTheRequestsLastByteToTheHead) {
    for (const char* plan : {"hstall", "hstall@10", "delay:5000", "interim:2+hstall@5", "mute"}) {
        FaultServer server(plan);
        const CurlHttpClient client(once().withResponseTimeout(300));
        EXPECT_EQ(expectTimeout(client, get(server.url()), milliseconds(300)), -1) << plan;
    }
    FaultServer server("delay:300");
    EXPECT_EQ(send(CurlHttpClient(once().withResponseTimeout(2000)), get(server.url("/bytes/2")))
                  .getContentLength(),
              2);
    EXPECT_EQ(send(CurlHttpClient(once().withResponseTimeout(0).withIdleTimeout(100)),
                   get(server.url("/bytes/2")))
                  .getContentLength(),
              2);
}

// Says again and again that it is at work, and never answers.
class PromisingServer {
public:
    PromisingServer()
        : acceptor_(context_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          thread_([this] { promise(); }) {}
    ~PromisingServer() { thread_.join(); }
    PromisingServer(const PromisingServer&) = delete;
    PromisingServer& operator=(const PromisingServer&) = delete;

    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }

private:
    void promise() {
        boost::asio::ip::tcp::socket socket = acceptor_.accept();
        boost::system::error_code error;
        const std::string working = "HTTP/1.1 102 Processing\r\n\r\n";
        while (!error) {
            boost::asio::write(socket, boost::asio::buffer(working), error);
            boost::asio::steady_timer(context_, milliseconds(50)).wait();
        }
    }

    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

TEST_P(Settings, ResponseTimeoutIsNotProlongedByInterimAnswers) {
    PromisingServer server;
    const CurlHttpClient client(once().withResponseTimeout(300));
    EXPECT_EQ(expectTimeout(client, get(server.url()), milliseconds(300)), -1);
}

TEST_P(Settings, ResponseTimeoutRunsFromTheLastByteOfAnyBody) {
    const HttpHeaders chunked{{"Transfer-Encoding", "chunked"}};
    for (const HttpHeaders& framing : {HttpHeaders(), chunked}) {
        for (const std::string body : {"", "x", "text"}) {
            FaultServer server("hstall");
            const CurlHttpClient client(once().withResponseTimeout(100));
            SCOPED_TRACE(body + (framing.empty() ? "" : ", in chunks"));

            expectTimeout(client, withBody(HttpMethod::PUT, server.url(), body, framing),
                          milliseconds(100));
        }
    }
}

// The body is larger than all buffers between, so that it waits for the server, which has let it
// go on and then reads no further for longer than the limit.
TEST_P(Settings, ResponseTimeoutBeginsBehindTheBodyThoughAnInterimAnswerCameBefore) {
    FaultServer server("ustall@1000");
    HttpRequest request =
        withBody(HttpMethod::PUT, server.url(), std::string(std::size_t{40} << 20, 'x'));
    request.setHeaderValue("Expect", "100-continue");
    request.setProgressCallback([&, start = steady_clock::now()](const Progress&) {
        if (steady_clock::now() - start > milliseconds(1200)) server.release();
        return ProgressResult::CONTINUE;
    });
    EXPECT_EQ(
        send(CurlHttpClient(once().withResponseTimeout(800)), std::move(request)).getResponseCode(),
        HttpResponseCode::OK);
}

TEST_P(Settings, ResponseTimeoutDoesNotRunWhileTheBodyIsSent) {
    FaultServer server;
    int pieces = 5;
    class Slow : public std::streambuf {
    public:
        explicit Slow(int& pieces) : pieces_(pieces) {}

    private:
        int_type underflow() override {
            if (pieces_-- == 0) return traits_type::eof();
            std::promise<void> never;
            never.get_future().wait_for(milliseconds(100));
            setg(&byte_, &byte_, &byte_ + 1);
            return traits_type::to_int_type(byte_);
        }
        int& pieces_;
        char byte_ = 's';
    } buffer(pieces);
    struct Owner : std::istream {
        explicit Owner(std::streambuf* b) : std::istream(b) {}
    };
    HttpRequest request(HttpMethod::PUT, URL(server.url()), {{"Content-Length", "5"}});
    request.setRequestBody(std::make_unique<Owner>(&buffer));
    EXPECT_EQ(
        send(CurlHttpClient(once().withResponseTimeout(250)), std::move(request)).getResponseCode(),
        HttpResponseCode::OK);
}

TEST_P(Settings, IdleTimeoutEndsAStalledBody) {
    FaultServer server("stall@1000");
    const CurlHttpClient client(once().withIdleTimeout(400));
    EXPECT_EQ(expectTimeout(client, get(server.url("/bytes/5000")), milliseconds(400)), 200);
}

TEST_P(Settings, IdleTimeoutEndsAStalledHead) {
    FaultServer server("hstall@30");
    const CurlHttpClient client(once().withIdleTimeout(400).withResponseTimeout(5000));
    EXPECT_EQ(expectTimeout(client, get(server.url()), milliseconds(400)), -1);
}

TEST_P(Settings, IdleSpeedTellsSlowFromIdle) {
    FaultServer server("drip:200");
    const CurlHttpClient slow(once().withIdleTimeout(300).withIdleSpeed(2000));
    expectTimeout(slow, get(server.url("/bytes/5000")), milliseconds(300));
    const CurlHttpClient patient(once().withIdleTimeout(300).withIdleSpeed(100));
    EXPECT_EQ(send(patient, get(server.url("/bytes/200"))).getResponseBodyString().size(), 200u);
}

TEST_P(Settings, IdleSpeedIsThatOfAHeadAsAWholeNotOfItsLines) {
    FaultServer server("hdrip:200");
    const CurlHttpClient client(once().withIdleTimeout(300).withIdleSpeed(2000));
    EXPECT_EQ(expectTimeout(client, get(server.url()), milliseconds(300)), -1);
}

TEST_P(Settings, StallsAreRetriedByDefaultAndResumed) {
    FaultServer server("stall@1000,ok");
    const CurlHttpClient client(ClientConfiguration().withIdleTimeout(200).withResumeOnRetry(true));
    HttpResponse response = send(client, get(server.url("/bytes/5000")));
    EXPECT_EQ(response.getResponseBodyString(), server.content("/bytes/5000").all());
    EXPECT_EQ(server.requests().at(1).header("Range"), "bytes=1000-");
}

// A response stream each of whose writes takes as long as it is told.
class Slow : public std::stringbuf {
public:
    explicit Slow(std::function<milliseconds()> pause) : pause_(std::move(pause)) {}

private:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::promise<void> never;
        never.get_future().wait_for(pause_());
        return std::stringbuf::xsputn(text, count);
    }

    std::function<milliseconds()> pause_;
};

using SlowStream = httpclient_core::test::OwningStream<std::iostream, Slow>;

TEST_P(Settings, OwnSlownessIsNobodysIdleness) {
    FaultServer server;
    HttpRequest request = get(server.url("/bytes/50000"));
    request.setResponseStreamFactory([](HttpResponseCode, const std::string&, const HttpHeaders&) {
        return std::make_unique<SlowStream>([] { return milliseconds(250); });
    });
    const CurlHttpClient client(once().withIdleTimeout(200).withIdleSpeed(1000000000));
    EXPECT_EQ(send(client, std::move(request)).getResponseBodyString().size(), 50000u);
}

TEST(OwnSlowness, OfFiveSecondsIsNobodysIdlenessOnEitherRoad) {
    FaultServer server;
    const auto request = [&] {
        HttpRequest slow = get(server.url("/bytes/3000000"));
        slow.setResponseStreamFactory([](HttpResponseCode, const std::string&, const HttpHeaders&) {
            return std::make_unique<SlowStream>([first = true]() mutable {
                return milliseconds(std::exchange(first, false) ? 5000 : 0);
            });
        });
        return slow;
    };
    const CurlHttpClient client(once().withIdleTimeout(1000).withResponseTimeout(1000));
    auto other = client.makeAsyncRequest(request());
    EXPECT_EQ(client.makeRequest(request()).getResponseBodyString().size(), 3000000u);
    EXPECT_EQ(other.get().getResponseBodyString().size(), 3000000u);
}

TEST_P(Settings, ANewConfigurationHoldsForTheNextRequestAlone) {
    FaultServer server("stall@10,302:/next,ok");
    CurlHttpClient client(once());
    auto under_way = client.makeAsyncRequest(get(server.url("/bytes/100")));
    server.waitForStalls(1);

    client.setClientConfiguration(once().withFollowRedirects(false).withIdleTimeout(1));

    EXPECT_EQ(send(client, get(server.url())).getResponseCode(), HttpResponseCode::FOUND);
    server.release();
    EXPECT_EQ(under_way.get().getResponseBodyString(), server.content("/bytes/100").all());
}

TEST_P(Settings, ARequestKeepsTheConfigurationItBeganWith) {
    FaultServer server("503,302:/next,ok");
    CurlHttpClient client;
    ClientConfiguration configuration = stubborn(3);
    const auto strategy = configuration.retryStrategy();
    configuration.setRetryStrategy([&](const auto&... arguments) {
        client.setClientConfiguration(once().withFollowRedirects(false));
        return strategy(arguments...);
    });
    client.setClientConfiguration(configuration);
    EXPECT_EQ(send(client, get(server.url())).getResponseCode(), HttpResponseCode::OK);
}

TEST_P(Settings, ProxyTakesTheRequests) {
    FaultServer proxy;
    FaultServer server;
    const CurlHttpClient client(once().withProxy(proxy.url()));
    send(client, get(server.url("/through")));
    EXPECT_EQ(proxy.requests().at(0).target, server.url("/through"));
    EXPECT_EQ(proxy.requests().at(0).header("Proxy-Connection"), "Keep-Alive");
    EXPECT_TRUE(server.requests().empty());
}

TEST_P(Settings, ProxyAppliesToTheRequestThatNamesIt) {
    FaultServer proxy;
    FaultServer server;
    const CurlHttpClient client(once());
    HttpRequest request = get(server.url("/through"));
    request.setClientConfiguration(once().withProxy(hostOf(proxy)));
    send(client, std::move(request));
    send(client, get(server.url("/direct")));
    EXPECT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_P(Settings, ProxyGetsTheCredentialsOfItsUrlDecodedOnceAndNoOthers) {
    FaultServer proxy;
    CurlHttpClient client;
    const std::pair<const char*, std::optional<std::string>> known[] = {
        {"m%65:p%2541@", "Basic bWU6cCU0MQ=="},  // me:p%41
        {"", std::nullopt},
        {"me@", "Basic bWU6"},   // me:
        {":pw@", "Basic OnB3"},  // :pw
        {"@", "Basic Og=="},     // :
        {"", std::nullopt},
    };
    for (const auto& [credentials, sent] : known) {
        SCOPED_TRACE(credentials);
        for (const std::string scheme : {"", "http://"}) {
            client.setClientConfiguration(once().withProxy(scheme + credentials + hostOf(proxy)));

            send(client, get("http://example.invalid/"));

            EXPECT_EQ(proxy.requests().back().header("Proxy-Authorization"), sent);
        }
    }
}

TEST_P(Settings, ProxySpeaksTlsWhereItsUrlSaysSo) {
    FaultServerOptions options;
    options.tls = httpclient_testing::TlsKind::GOOD;
    options.certificates = std::make_shared<const httpclient_testing::TestCertificates>();
    FaultServer proxy(options);
    FaultServer plain;
    FaultServer secure(options);
    const CurlHttpClient client(
        once().withProxy(proxy.urlWithHost("me:pw@127.0.0.1")).withCertificateFile(proxy.caFile()));

    send(client, get(plain.url("/through")));
    const HttpResponse tunnelled = send(client, get(secure.url("/bytes/2000")));

    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(proxy.requests().at(0).target, plain.url("/through"));
    EXPECT_EQ(proxy.requests().at(1).method, "CONNECT");
    for (const ReceivedRequest& request : proxy.requests()) {
        EXPECT_TRUE(request.overTls);
        EXPECT_EQ(request.header("Proxy-Authorization"), "Basic bWU6cHc=");
    }
    EXPECT_EQ(tunnelled.getResponseBodyString(), secure.content("/bytes/2000").all());
    EXPECT_FALSE(secure.requests().at(0).header("Proxy-Authorization"));
}

TEST_P(Settings, ProxyAuthorizationOfTheApplicationsGoesToTheProxyOrNowhere) {
    FaultServer proxy;
    FaultServer plain;
    FaultServerOptions options;
    options.tls = httpclient_testing::TlsKind::GOOD;
    FaultServer secure(options);
    const auto through = [&](const std::string& proxyUrl, const std::string& url) {
        const CurlHttpClient client(
            once().withProxy(proxyUrl).withCertificateFile(secure.caFile()));
        return failureOf([&] { send(client, get(url, {{"proxy-authorization", "Basic bWU="}})); });
    };
    const std::string refusal =
        "Request refused: its Proxy-Authorization would not go to the proxy, whose URL has room "
        "for a user and a password";

    EXPECT_EQ(through(proxy.url(), plain.url()), "");
    EXPECT_EQ(through(proxy.url(), secure.url()), refusal);
    EXPECT_EQ(through("SOCKS5://" + hostOf(proxy), plain.url()), refusal);

    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), "Basic bWU=");
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(secure.requests().empty());
}

TEST_P(Settings, ProxyWhoseCertificateIsNotTrustedSeesNothing) {
    for (const auto kind :
         {httpclient_testing::TlsKind::UNTRUSTED_CA, httpclient_testing::TlsKind::WRONG_HOST}) {
        FaultServerOptions options;
        options.tls = kind;
        FaultServer proxy(std::move(options));
        FaultServer server;
        const CurlHttpClient client(
            once().withProxy(proxy.url()).withCertificateFile(proxy.caFile()));
        EXPECT_THAT(failureOf([&] { send(client, get(server.url())); }), HasSubstr(" failed: "));
        EXPECT_TRUE(proxy.requests().empty());
        EXPECT_EQ(server.connectionsAccepted(), 0u);
    }
}

TEST_P(Settings, CredentialsOfTheProxyShowInNoFailure) {
    FaultServer server;
    for (const std::string proxy :
         {"http://user:s3cret@127.0.0.1:1", "gopher://user:s3cret@127.0.0.1:1",
          "http://user:s3cret@:1", "socks5://user:s3cret@127.0.0.1:1", "http://us er:s3cret@h:1"}) {
        const std::string text =
            failureOf([&] { send(CurlHttpClient(once().withProxy(proxy)), get(server.url())); });
        EXPECT_NE(text, "") << proxy;
        EXPECT_THAT(text, testing::Not(HasSubstr("s3cret")));
    }
    const std::string text =
        failureOf([&] { send(CurlHttpClient(once()), get("http://user:s3cret@127.0.0.1:1/")); });
    EXPECT_THAT(text, testing::Not(HasSubstr("s3cret")));
}

TEST_P(Settings, TheEnvironmentIsNotRead) {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        setenv(name, "http://127.0.0.1:1", 1);
    FaultServer proxy;
    FaultServer server;
    EXPECT_EQ(failureOf([&] { send(CurlHttpClient(once()), get(server.url())); }), "");
    setenv("no_proxy", "*", 1);
    send(CurlHttpClient(once().withProxy(proxy.url())), get(server.url()));
    EXPECT_EQ(proxy.requests().size(), 1u);
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy"})
        unsetenv(name);
}

}  // namespace
}  // namespace tavrin::httpclient_curl
