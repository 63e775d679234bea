// What a FaultServer can do to a connection before, or in place of, HTTP; and TLS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "support/small_server.h"

namespace tavrin::httpclient_testing {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testing::Throws;
using testing::ThrowsMessage;

FaultServerOptions overTls(FaultPlan plan = {}, TlsKind kind = TlsKind::GOOD) {
    return {SMALL, std::move(plan), kind, {}};
}

RawAnswer askOverTls(const FaultServer& server, const std::string& request = get("/")) {
    RawClient client(server.port(), server.caFile());
    client.send(request);
    return takeApart(client.receiveAll());
}

std::string handshakeFailure(TlsKind kind) {
    FaultServer server(overTls({}, kind));
    try {
        RawClient client(server.port(), server.caFile());
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(server.requests().empty());
        return error.what();
    }
    return "none";
}

// --- Plain connections ---

TEST(ConnectionFaults, ResetAnAcceptedConnection) {
    SmallServer server("accept_rst,ok");
    {
        RawClient client(server.port());
        EXPECT_EQ(client.receiveAll(), std::pair(std::string(), End::RESET));
    }

    EXPECT_EQ(server.askKeeping().body, SMALL.all());
    EXPECT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.connectionsAccepted(), 2U);
}

TEST(ConnectionFaults, RefuseAConnectionUntilToldOtherwise) {
    SmallServer server("refused,ok");
    EXPECT_THROW(server.askKeeping(), std::system_error);
    EXPECT_THROW(server.askKeeping(), std::system_error);
    server.acceptAgain();

    EXPECT_EQ(server.askKeeping().body, SMALL.all());
}

TEST(ConnectionFaults, RefuseAfterAnAnswerThatClosesItsConnection) {
    SmallServer server("503,refused");
    const RawAnswer answer = server.ask();
    EXPECT_THAT(answer.head, HasSubstr("Connection: close\r\n"));
    EXPECT_THROW(server.askKeeping(), std::system_error);
    server.acceptAgain();

    EXPECT_EQ(server.askKeeping().statusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(server.askKeeping().statusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(server.requests().back().stepText, "ok");
}

TEST(ConnectionFaults, RefuseForSomeTime) {
    SmallServer server("refused:30,refused:30,ok");
    const auto begin = std::chrono::steady_clock::now();
    std::optional<RawAnswer> answer;
    while (!answer) {
        try {
            answer = server.askKeeping();
        } catch (const std::system_error& refused) {
            ASSERT_EQ(refused.code(), std::errc::connection_refused);
            ASSERT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
        }
    }

    EXPECT_EQ(answer->body, SMALL.all());
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(50));
}

TEST(ConnectionFaults, StayMuteUntilReleased) {
    SmallServer server("mute,ok");
    RawClient client(server.port());
    client.send(get("/"));
    server.waitForStalls(1);
    EXPECT_TRUE(server.requests().empty());
    server.release();

    EXPECT_EQ(client.receiveAll().first, "");
    EXPECT_EQ(server.askKeeping().body, SMALL.all());
}

TEST(ConnectionFaults, AnswerTheFirstBytesByGarbage) {
    SmallServer server("garbage");
    const auto received = exchange(server.port(), get("/"));

    EXPECT_EQ(received.first.size(), 1000U);
    EXPECT_THAT(received.first, Not(StartsWith("H")));
    EXPECT_TRUE(server.requests().empty());
}

TEST(ConnectionFaults, ResetAtTheFirstBytes) {
    SmallServer server("hello_rst");

    EXPECT_EQ(exchange(server.port(), get("/")), std::pair(std::string(), End::RESET));
}

TEST(ConnectionFaults, TakeEffectAtARequestOnAKeptConnection) {
    for (const auto& [word, end] :
         {std::pair("accept_rst", End::RESET), std::pair("hello_rst", End::RESET),
          std::pair("garbage", End::CLOSED)}) {
        SmallServer server("ok," + std::string(word) + ",ok");
        RawClient client(server.port());
        client.send(get("/bytes/3"));
        client.receiveAnswer();
        client.send(get("/"));

        const auto received = client.receiveAll();

        EXPECT_EQ(received.second, end) << word;
        EXPECT_EQ(server.requests()[1].stepText, word);
        EXPECT_EQ(server.requests()[1].answerStatus, 0);
    }
}

// --- TLS ---

TEST(TlsFaults, NoneServeAsAPlainServerDoes) {
    FaultServer server(overTls());
    RawClient client(server.port(), server.caFile());
    client.send(get("/"));

    EXPECT_EQ(client.receiveAnswer().body, SMALL.all());
    EXPECT_TRUE(server.requests()[0].overTls);
    EXPECT_THAT(server.url(), StartsWith("https://127.0.0.1:"));
}

TEST(TlsFaults, NoneNeedTheHeadInOnePiece) {
    FaultServer server(overTls());
    RawClient client(server.port(), server.caFile());
    // Each is a record of its own, and the server reads record by record.
    for (const char byte : get("/bytes/3")) client.send(std::string(1, byte));

    EXPECT_EQ(client.receiveAnswer().body, SMALL.range(0, 3));
}

TEST(TlsFaults, ResetAfterExactlyTheBytesAsked) {
    FaultServer server(overTls());
    for (std::size_t k = 0; k <= SMALL.size; k += 100) {
        server.setPlan("rst@" + std::to_string(k));

        const RawAnswer answer = askOverTls(server);

        ASSERT_EQ(answer.body, SMALL.range(0, k));
        ASSERT_EQ(answer.end, End::RESET) << k;
    }
}

TEST(TlsFaults, TruncateOrCloseInOrder) {
    FaultServer server(overTls("fin@100,fin@100+notify,nolen,nolen+nonotify,nolen+fin@100,close"));

    EXPECT_EQ(askOverTls(server).end, End::TRUNCATED);
    EXPECT_EQ(askOverTls(server).end, End::CLOSED);
    EXPECT_EQ(askOverTls(server).end, End::CLOSED);
    const RawAnswer whole = askOverTls(server);
    EXPECT_EQ(whole.body, SMALL.all());
    EXPECT_EQ(whole.end, End::TRUNCATED);
    const RawAnswer cut = askOverTls(server);
    EXPECT_EQ(cut.body, SMALL.range(0, 100));
    EXPECT_EQ(cut.end, End::TRUNCATED);
    EXPECT_EQ(askOverTls(server).end, End::CLOSED);
}

TEST(TlsFaults, SpoilTheHandshake) {
    FaultServer server(overTls("mute,garbage,hello_rst,accept_rst,ok"));
    {
        RawClient client(server.port());
        client.send("anything");
        server.waitForStalls(1);
        server.release();
        EXPECT_EQ(client.receiveAll().first, "");
    }
    const auto shakeHands = [&] { RawClient client(server.port(), server.caFile()); };
    EXPECT_THAT(shakeHands, ThrowsMessage<std::runtime_error>(HasSubstr("wrong version number")));
    EXPECT_THAT(shakeHands, Throws<std::runtime_error>());
    EXPECT_THAT(shakeHands, Throws<std::runtime_error>());
    EXPECT_NO_THROW(shakeHands());
    EXPECT_TRUE(server.requests().empty());
}

TEST(TlsFaults, PresentEveryKindOfBadCertificate) {
    EXPECT_EQ(handshakeFailure(TlsKind::GOOD), "none");
    EXPECT_EQ(handshakeFailure(TlsKind::EXPIRED), "certificate has expired");
    EXPECT_EQ(handshakeFailure(TlsKind::NOT_YET_VALID), "certificate is not yet valid");
    EXPECT_EQ(handshakeFailure(TlsKind::SELF_SIGNED), "self-signed certificate");
    EXPECT_EQ(handshakeFailure(TlsKind::WRONG_HOST), "IP address mismatch");
    EXPECT_EQ(handshakeFailure(TlsKind::UNTRUSTED_CA),
              "self-signed certificate in certificate chain");
    EXPECT_THAT(handshakeFailure(TlsKind::OLD_PROTOCOL), HasSubstr("protocol version"));
}

TEST(TlsFaults, OfServersThatShareCertificatesAreTrustedTogether) {
    const auto certificates = std::make_shared<TestCertificates>();
    FaultServer first(FaultServerOptions{SMALL, {}, TlsKind::GOOD, certificates});
    FaultServer second(FaultServerOptions{SMALL, {}, TlsKind::GOOD, certificates});

    EXPECT_EQ(first.caFile(), second.caFile());
    EXPECT_NO_THROW(RawClient(second.port(), first.caFile()));
}

// --- Certificates ---

TEST(TestCertificates, AreFilesThatGoWithTheObject) {
    std::string directory;
    {
        const TestCertificates certificates;
        directory = certificates.directory();
        for (const TlsKind kind :
             {TlsKind::GOOD, TlsKind::EXPIRED, TlsKind::NOT_YET_VALID, TlsKind::SELF_SIGNED,
              TlsKind::WRONG_HOST, TlsKind::UNTRUSTED_CA, TlsKind::OLD_PROTOCOL}) {
            std::string line;
            std::getline(std::ifstream(certificates.certificateFile(kind)), line);
            EXPECT_EQ(line, "-----BEGIN CERTIFICATE-----");
            std::getline(std::ifstream(certificates.keyFile(kind)), line);
            EXPECT_EQ(line, "-----BEGIN PRIVATE KEY-----");
        }
        EXPECT_TRUE(std::filesystem::exists(certificates.caFile()));
    }

    EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST(TestCertificates, AreNewEachTime) {
    EXPECT_NE(TestCertificates().directory(), TestCertificates().directory());
}

}  // namespace
}  // namespace tavrin::httpclient_testing
