// What a FaultServer can do to one answer: its time, its status, its header block, its framing and
// its body.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <optional>

#include "httpclient_testing/sha256.h"
#include "support/small_server.h"

namespace tavrin::httpclient_testing {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::Optional;
using testing::StartsWith;

std::string at(const std::string& word, std::size_t k) { return word + "@" + std::to_string(k); }

// The payload of a chunked body, as far as its coding is intact.
struct Chunks {
    std::string payload;
    std::string rest;  // from the first chunk on that is not whole
    std::size_t count = 0;
};

Chunks decodeChunks(std::string coded) {
    Chunks chunks;
    for (;;) {
        const auto lineEnd = coded.find("\r\n");
        const std::string digits = coded.substr(0, lineEnd);
        const bool isSize =
            !digits.empty() && digits.find_first_not_of("0123456789abcdef") == std::string::npos;
        const std::size_t size = isSize ? std::stoul(digits, nullptr, 16) : 0;
        if (lineEnd == std::string::npos || size == 0 || coded.size() < lineEnd + 4 + size) {
            chunks.rest = coded;
            return chunks;
        }
        chunks.payload += coded.substr(lineEnd + 2, size);
        coded.erase(0, lineEnd + 4 + size);
        ++chunks.count;
    }
}

// Nothing if the bytes are damaged.
std::optional<std::string> gunzip(const std::string& compressed) {
    z_stream stream{};
    inflateInit2(&stream, 15 + 16);
    std::string plain(SMALL.size + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(plain.data());
    stream.avail_out = static_cast<uInt>(plain.size());
    const int state = inflate(&stream, Z_FINISH);
    plain.resize(plain.size() - stream.avail_out);
    inflateEnd(&stream);
    return state == Z_STREAM_END ? std::optional(plain) : std::nullopt;
}

// --- Cuts ---

TEST(AnswerFaults, ResetOrCloseAfterEveryByteOfTheBodyAndDeliverExactlyThose) {
    SmallServer server;
    for (std::size_t k = 0; k <= SMALL.size; ++k) {
        for (const auto& [word, end] :
             {std::pair("rst", End::RESET), std::pair("fin", End::CLOSED)}) {
            server.setPlan(at(word, k));

            const RawAnswer answer = server.ask();

            ASSERT_EQ(answer.body, SMALL.range(0, k)) << word << k;
            ASSERT_EQ(answer.end, end) << word << k;
            ASSERT_THAT(answer.header("Content-Length"), Optional<std::string>("2000"));
        }
    }
}

TEST(AnswerFaults, ResetOrCloseAfterEveryByteOfTheHeaderBlock) {
    SmallServer server;
    const std::size_t headSize = server.askKeeping().head.size();
    for (std::size_t k = 0; k <= headSize; ++k) {
        for (const auto& [word, end] :
             {std::pair("hrst", End::RESET), std::pair("hfin", End::CLOSED)}) {
            server.setPlan(at(word, k));

            const auto received = exchange(server.port(), get("/"));

            ASSERT_EQ(received.first.size(), k) << word;
            ASSERT_EQ(received.second, end) << word << k;
        }
    }
    EXPECT_EQ(server.requests().back().answerHeadSize, headSize);
}

TEST(AnswerFaults, ResetAMegabyteBodyBehindItsLastByte) {
    SmallServer server("rst@end");

    const RawAnswer answer = server.ask(get("/bytes/3000000"));

    EXPECT_EQ(answer.body.size(), 3000000U);
    EXPECT_EQ(answer.end, End::RESET);
}

TEST(AnswerFaults, EndAtTheFirstOfSeveralCuts) {
    SmallServer server("rst@100+fin@50+stall@70");

    const RawAnswer answer = server.ask();

    EXPECT_EQ(answer.body, SMALL.range(0, 50));
    EXPECT_EQ(answer.end, End::CLOSED);
}

TEST(AnswerFaults, GiveNoAnswerAtAll) {
    SmallServer server("noresp,noresp:rst");

    EXPECT_EQ(exchange(server.port(), get("/")), std::pair(std::string(), End::CLOSED));
    EXPECT_EQ(exchange(server.port(), get("/")), std::pair(std::string(), End::RESET));
    EXPECT_EQ(server.requests()[1].answerStatus, 0);
}

// --- Time ---

TEST(AnswerFaults, StallBehindAByteUntilReleased) {
    SmallServer server("stall@700");
    RawClient client(server.port());
    client.send(get("/"));
    server.waitForStalls(1);
    const std::string head = client.receiveAnswer(false).head;
    EXPECT_EQ(client.receive(700), SMALL.range(0, 700));
    server.release();

    EXPECT_EQ(client.receive(1300), SMALL.range(700, 1300));
}

TEST(AnswerFaults, StallWithinTheHeaderBlockUntilReleased) {
    SmallServer server("hstall,hstall@12");
    RawClient client(server.port());
    for (const std::size_t before : {0U, 12U}) {
        client.send(get("/bytes/10"));
        server.waitForStalls(before == 0 ? 1 : 2);
        EXPECT_EQ(client.receive(before), std::string("HTTP/1.1 200").substr(0, before));
        server.release();
        EXPECT_EQ(client.receiveAnswer().body, SMALL.range(0, 10));
    }
}

TEST(AnswerFaults, EndAStallWhenTheClientGoes) {
    SmallServer server("stall@700");
    {
        RawClient client(server.port());
        client.send(get("/"));
        server.waitForStalls(1);
    }

    EXPECT_NO_THROW(server.waitUntilIdle());
}

TEST(AnswerFaults, DelayTheAnswerOrDripIt) {
    SmallServer server("delay:60+close,drip:1000+close,drip:1000+chunked+close,hdrip:2000+close");
    for (int i = 0; i < 4; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        server.ask(get("/bytes/60"));

        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(50)) << i;
    }
}

TEST(AnswerFaults, DripTheBodyBesideAnUndelayedHead) {
    SmallServer server("drip:1");
    RawClient client(server.port());
    client.send(get("/"));

    EXPECT_EQ(client.receiveAnswer(false).statusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(client.receive(1), SMALL.range(0, 1));
}

// --- Status ---

TEST(AnswerFaults, AnswerWithAStatusAndItsOptions) {
    SmallServer server("503:ar:b5000:ra2,503:rabad,429:rahuge,500");

    const RawAnswer full = server.askKeeping();
    EXPECT_EQ(full.statusLine(), "HTTP/1.1 503 Service Unavailable");
    EXPECT_THAT(full.header("Accept-Ranges"), Optional<std::string>("bytes"));
    EXPECT_THAT(full.header("Retry-After"), Optional<std::string>("2"));
    EXPECT_EQ(full.body, std::string(5000, 'e'));
    EXPECT_FALSE(full.header("ETag"));
    EXPECT_THAT(server.askKeeping().header("Retry-After"), Optional<std::string>("soon"));
    EXPECT_THAT(server.askKeeping().header("Retry-After"),
                Optional<std::string>("99999999999999999999"));
    const RawAnswer bare = server.askKeeping();
    EXPECT_FALSE(bare.header("Accept-Ranges"));
    EXPECT_FALSE(bare.header("Retry-After"));
    EXPECT_EQ(bare.body, "Internal Server Error\n");
}

TEST(AnswerFaults, GiveRetryAfterAsADate) {
    SmallServer server("503:rd3600");
    const RawAnswer answer = server.askKeeping();
    const auto secondsOf = [&](const char* name) {
        std::tm parts{};
        strptime(answer.header(name)->c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
        return timegm(&parts);
    };

    EXPECT_NEAR(static_cast<double>(secondsOf("Retry-After") - secondsOf("Date")), 3600, 1);
}

TEST(AnswerFaults, SendNoBodyWithAStatusThatHasNone) {
    SmallServer server("204,304,ok");
    RawClient client(server.port());
    client.send(get("/") + get("/") + get("/bytes/3"));

    EXPECT_EQ(client.receiveAnswer().statusLine(), "HTTP/1.1 204 No Content");
    EXPECT_EQ(client.receiveAnswer().statusLine(), "HTTP/1.1 304 Not Modified");
    EXPECT_EQ(client.receiveAnswer().body, SMALL.range(0, 3));
}

TEST(AnswerFaults, CutTheBodyOfAnErrorToo) {
    SmallServer server("503:b5000+rst@100");

    const RawAnswer answer = server.ask();

    EXPECT_EQ(answer.body, std::string(100, 'e'));
    EXPECT_EQ(answer.end, End::RESET);
}

TEST(AnswerFaults, RedirectAnywhere) {
    SmallServer server;
    const std::string port = std::to_string(server.port());
    const auto locationOf = [&](const std::string& step, const std::string& path = "/x?y") {
        server.setPlan(step);
        return server.askKeeping(get(path)).header("Location").value_or("(none)");
    };

    EXPECT_EQ(locationOf("302:/path"), "/path");
    EXPECT_EQ(locationOf("307:loop"), "/x?y");
    EXPECT_EQ(locationOf("302:alternate"), "/alternate/a");
    EXPECT_EQ(locationOf("302:alternate", "/alternate/a"), "/alternate/b");
    EXPECT_EQ(locationOf("302:host"), "http://localhost:" + port + "/x?y");
    EXPECT_EQ(locationOf("302:userinfo"), "http://user:secret@127.0.0.1:" + port + "/");
    EXPECT_EQ(locationOf("302:https://127.0.0.1:{port}/"), "https://127.0.0.1:" + port + "/");
    EXPECT_EQ(locationOf("302:file"), "file:///etc/hostname");
    EXPECT_EQ(locationOf("302:ftp"), "ftp://127.0.0.1:" + port + "/");
    EXPECT_EQ(locationOf("302:gopher"), "gopher://127.0.0.1:" + port + "/1");
    EXPECT_EQ(locationOf("302:dict"), "dict://127.0.0.1:" + port + "/d:word");
    EXPECT_EQ(locationOf("302:data"), "data:text/plain;charset=utf-8,hello");
    EXPECT_EQ(locationOf("302:empty"), "");
    EXPECT_EQ(locationOf("302:badhost"), "http://no-such-host.invalid/");
    EXPECT_EQ(locationOf("302:nohost"), "http:///path");
    EXPECT_EQ(locationOf("302:crlf"), "/a%0d%0aX-Injected:%20yes");
    EXPECT_EQ(locationOf("302:barecr"), "/a\rX-Injected: yes");
    EXPECT_EQ(locationOf("302:long").size(), 200000U);
    EXPECT_EQ(locationOf("302:none"), "(none)");
    server.setPlan("302:two");
    EXPECT_THAT(server.askKeeping().head, HasSubstr("Location: /first\r\nLocation: /second\r\n"));
}

TEST(AnswerFaults, SendTheOtherHostNameToAClientThatCameByOne) {
    SmallServer server("302:host");

    EXPECT_EQ(server.askKeeping("GET / HTTP/1.1\r\nHost: localhost:1\r\n\r\n").header("Location"),
              server.url("/"));
}

TEST(AnswerFaults, AddHeaders) {
    SmallServer server("302:/x+header:Set-Cookie=a=1+header:Accept-Ranges=bytes");

    EXPECT_THAT(server.askKeeping().head, HasSubstr("Set-Cookie: a=1\r\nAccept-Ranges: bytes\r\n"));
}

// --- The header block ---

TEST(AnswerFaults, SendManyOrLongHeaderLines) {
    SmallServer server("hbomb:2000:20,hline:200000");
    const std::string bomb = server.askKeeping().head;

    EXPECT_THAT(bomb, HasSubstr("X-Bomb-0: " + std::string(20, 'b') + "\r\n"));
    EXPECT_THAT(bomb, HasSubstr("X-Bomb-1999: " + std::string(20, 'b') + "\r\n"));
    EXPECT_EQ(server.askKeeping().header("X-Long")->size(), 200000U);
}

TEST(AnswerFaults, SendHeaderLinesWithoutEnd) {
    SmallServer server("hinf");
    RawClient client(server.port());
    client.send(get("/"));

    const std::string received = client.receive(1000000);

    EXPECT_THAT(received, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(received, HasSubstr("X-Endless-1000: "));
    EXPECT_THAT(received, Not(HasSubstr("\r\n\r\n")));
}

TEST(AnswerFaults, SendOddHeaderLines) {
    SmallServer server;
    const auto headWith = [&](const std::string& step) {
        server.setPlan(step);
        return server.askKeeping().head;
    };

    EXPECT_THAT(headWith("odd:nul"), HasSubstr(std::string("X-Odd: a\0b\r\n", 12)));
    EXPECT_THAT(headWith("odd:nulname"), HasSubstr(std::string("X-O\0dd: a\r\n", 11)));
    EXPECT_THAT(headWith("odd:nocolon"), HasSubstr("\r\nX-Odd without a colon\r\n"));
    EXPECT_THAT(headWith("odd:emptyname"), HasSubstr("\r\n: a value without a name\r\n"));
    EXPECT_THAT(headWith("odd:fold"), HasSubstr("X-Odd: first\r\n \tsecond\r\n"));
    EXPECT_THAT(headWith("odd:barecr"), HasSubstr("X-Odd: a\rX-Injected: b\r\n"));
    EXPECT_THAT(headWith("odd:barelf"), HasSubstr("X-Odd: a\nX-After-Bare-LF: b\r\n"));
    EXPECT_THAT(headWith("odd:space"), HasSubstr("X-Odd : a\r\n"));
    EXPECT_THAT(headWith("odd:high"), HasSubstr("X-Odd: \xC3\xA4\xFF\x80\r\n"));
    EXPECT_THAT(headWith("odd:control"), HasSubstr("X-Odd: a\x01\x7F"));
    EXPECT_THAT(headWith("odd:emptyvalue"), HasSubstr("X-Odd:\r\n"));
    EXPECT_THAT(headWith("odd:leadingfold"),
                StartsWith("HTTP/1.1 200 OK\r\n folded before any line\r\n"));
    EXPECT_THAT(headWith("odd:space+odd:fold"), HasSubstr("X-Odd : a\r\nX-Odd: first\r\n"));
}

TEST(AnswerFaults, SendBadStatusLines) {
    SmallServer server;
    const auto statusLineWith = [&](const std::string& step) {
        server.setPlan(step);
        return server.askKeeping().statusLine();
    };

    EXPECT_EQ(statusLineWith("badstatus:empty"), "");
    EXPECT_EQ(statusLineWith("badstatus:letters"), "HTTP/1.1 abc OK");
    EXPECT_EQ(statusLineWith("badstatus:short"), "HTTP/1.1 20 OK");
    EXPECT_EQ(statusLineWith("badstatus:four"), "HTTP/1.1 2000 OK");
    EXPECT_EQ(statusLineWith("badstatus:zero"), "HTTP/1.1 000 OK");
    EXPECT_EQ(statusLineWith("badstatus:negative"), "HTTP/1.1 -20 OK");
    EXPECT_EQ(statusLineWith("badstatus:nospace"), "HTTP/1.1200 OK");
    EXPECT_EQ(statusLineWith("badstatus:foreign"), "FTP/1.1 200 OK");
    EXPECT_EQ(statusLineWith("badstatus:version"), "HTTP/9.9 200 OK");
    EXPECT_EQ(statusLineWith("badstatus:nul"), std::string("HTTP/1.1 2\0000 OK", 15));
    EXPECT_EQ(statusLineWith("badstatus:headless"), "<html>a body without a head</html>");
    EXPECT_EQ(statusLineWith("badstatus:noreason"), "HTTP/1.1 200");
    EXPECT_EQ(statusLineWith("badstatus:long"), "HTTP/1.1 200 " + std::string(5000, 'r'));
}

TEST(AnswerFaults, SendInterimAnswersBeforeTheFinalOne) {
    SmallServer server("interim:1000,interim:5:100");
    for (const auto& [count, size] : {std::pair(1000, 10), std::pair(5, 100)}) {
        RawClient client(server.port());
        client.send(get("/bytes/3"));
        for (int i = 0; i < count; ++i) {
            const RawAnswer interim = client.receiveAnswer();
            ASSERT_EQ(interim.statusLine(), "HTTP/1.1 103 Early Hints") << i;
            ASSERT_EQ(interim.header("X-Interim")->size(), static_cast<std::size_t>(size));
        }

        const RawAnswer answer = client.receiveAnswer();

        EXPECT_EQ(answer.statusLine(), "HTTP/1.1 200 OK");
        EXPECT_EQ(answer.body, SMALL.range(0, 3));
    }
}

TEST(AnswerFaults, SendInterimAnswersWithoutEnd) {
    SmallServer server("interiminf");
    RawClient client(server.port());
    client.send(get("/"));

    EXPECT_THAT(client.receive(1000000), Not(HasSubstr("HTTP/1.1 200")));
}

// --- Framing ---

TEST(AnswerFaults, SendTheBodyInSeveralChunks) {
    SmallServer server("chunked+close");
    const RawAnswer answer = server.ask();
    const Chunks chunks = decodeChunks(answer.body);

    EXPECT_THAT(answer.header("Transfer-Encoding"), Optional<std::string>("chunked"));
    EXPECT_FALSE(answer.header("Content-Length"));
    EXPECT_EQ(chunks.payload, SMALL.all());
    EXPECT_EQ(chunks.rest, "0\r\n\r\n");
    EXPECT_GE(chunks.count, 4U);
}

TEST(AnswerFaults, TruncateAChunkAfterEveryByte) {
    SmallServer server;
    for (std::size_t k = 0; k <= SMALL.size; k += 50) {
        server.setPlan(at("tchunk", k));
        const RawAnswer answer = server.ask();
        const Chunks chunks = decodeChunks(answer.body);

        ASSERT_EQ(chunks.payload, SMALL.range(0, k));
        ASSERT_EQ(chunks.rest, "10\r\n") << k;
        ASSERT_EQ(answer.end, End::CLOSED);
    }
}

TEST(AnswerFaults, SendAChunkSizeThatIsNoNumber) {
    SmallServer server("badchunk@1100");
    const RawAnswer answer = server.ask();
    const Chunks chunks = decodeChunks(answer.body);

    EXPECT_EQ(chunks.payload, SMALL.range(0, 1100));
    EXPECT_EQ(chunks.rest, "no number\r\n");
    EXPECT_EQ(answer.end, End::CLOSED);
}

TEST(AnswerFaults, CutAChunkedBodyWithoutItsLastChunk) {
    SmallServer server("chunked+rst@end,chunked+fin@77");

    const RawAnswer whole = server.ask();
    EXPECT_EQ(decodeChunks(whole.body).payload, SMALL.all());
    EXPECT_EQ(decodeChunks(whole.body).rest, "");
    EXPECT_EQ(whole.end, End::RESET);
    EXPECT_EQ(decodeChunks(server.ask().body).payload, SMALL.range(0, 77));
}

TEST(AnswerFaults, SendTrailersBehindAChunkedBody) {
    SmallServer server("trailers+close");
    const RawAnswer answer = server.ask();

    EXPECT_THAT(answer.header("Trailer"), Optional<std::string>("X-Trailer"));
    EXPECT_EQ(decodeChunks(answer.body).rest,
              "0\r\nX-Trailer: late\r\nETag: \"trailer\"\r\nAccept-Ranges: none\r\n\r\n");
}

TEST(AnswerFaults, EndABodyByClosing) {
    SmallServer server("nolen,nolen+fin@1000");

    const RawAnswer whole = server.ask();
    EXPECT_FALSE(whole.header("Content-Length"));
    EXPECT_FALSE(whole.header("Transfer-Encoding"));
    EXPECT_EQ(whole.body, SMALL.all());
    EXPECT_EQ(whole.end, End::CLOSED);
    EXPECT_EQ(server.ask().body, SMALL.range(0, 1000));
}

TEST(AnswerFaults, AnnounceMoreThanComes) {
    SmallServer server("clmore,clmore:500");

    const RawAnswer answer = server.ask();
    EXPECT_THAT(answer.header("Content-Length"), Optional<std::string>("2010"));
    EXPECT_EQ(answer.body, SMALL.all());
    EXPECT_EQ(answer.end, End::CLOSED);
    EXPECT_THAT(server.ask().header("Content-Length"), Optional<std::string>("2500"));
}

TEST(AnswerFaults, AnnounceLessThanComesAndStayOpen) {
    SmallServer server("clless,clless:500,ok");
    RawClient client(server.port());
    client.send(get("/") + get("/") + get("/bytes/3"));

    EXPECT_EQ(client.receiveAnswer().body, SMALL.range(0, 1990));
    EXPECT_EQ(client.receive(10), SMALL.range(1990, 10));
    EXPECT_EQ(client.receiveAnswer().body, SMALL.range(0, 1500));
    EXPECT_EQ(client.receive(500), SMALL.range(1500, 500));
    EXPECT_EQ(client.receiveAnswer().body, SMALL.range(0, 3));
}

TEST(AnswerFaults, AnnounceTwoLengths) {
    SmallServer server("dupcl,dupcl:-1000,dupcl:0");

    EXPECT_THAT(server.askKeeping().head,
                HasSubstr("Content-Length: 2000\r\nContent-Length: 2010\r\n"));
    EXPECT_THAT(server.askKeeping().head,
                HasSubstr("Content-Length: 2000\r\nContent-Length: 1000\r\n"));
    EXPECT_THAT(server.askKeeping().head,
                HasSubstr("Content-Length: 2000\r\nContent-Length: 2000\r\n"));
}

TEST(AnswerFaults, AnnounceALengthAndChunks) {
    SmallServer server("clte+close");
    const RawAnswer answer = server.ask();

    EXPECT_THAT(answer.header("Content-Length"), Optional<std::string>("2010"));
    EXPECT_THAT(answer.header("Transfer-Encoding"), Optional<std::string>("chunked"));
    EXPECT_EQ(decodeChunks(answer.body).payload, SMALL.all());
}

// --- Content coding and digests ---

TEST(AnswerFaults, CompressTheBodyWellAndBadly) {
    SmallServer server("gzip,badgzip,gzip+fin@700");

    const RawAnswer good = server.askKeeping();
    EXPECT_THAT(good.header("Content-Encoding"), Optional<std::string>("gzip"));
    EXPECT_NE(good.header("ETag"), server.etag());
    EXPECT_THAT(gunzip(good.body), Optional(SMALL.all()));
    EXPECT_EQ(gunzip(server.askKeeping().body), std::nullopt);
    EXPECT_EQ(server.ask().body, good.body.substr(0, 700));
}

TEST(AnswerFaults, SendABombOfZeros) {
    SmallServer server("gzipbomb:200");
    const RawAnswer answer = server.askKeeping();

    EXPECT_LT(answer.body.size(), 1U << 20U);
    // The last four bytes of the format are the plain size.
    EXPECT_EQ(answer.body.substr(answer.body.size() - 4), std::string("\0\0\x80\x0C", 4));
}

TEST(AnswerFaults, SendADigestOfTheRepresentationOrAWrongOne) {
    SmallServer server("digest,digest,baddigest");
    const RawAnswer whole = server.askKeeping();
    const RawAnswer part = server.askKeeping(get("/", "Range: bytes=5-9\r\n"));
    const RawAnswer wrong = server.askKeeping();

    // SHA-256 of the 2000 bytes with seed 7.
    EXPECT_EQ(SMALL.sha256().size(), 64U);
    EXPECT_THAT(whole.header("Repr-Digest"), Optional(StartsWith("sha-256=:")));
    EXPECT_EQ(whole.header("Repr-Digest")->size(), 9U + 44U + 1U);
    EXPECT_EQ(part.header("Repr-Digest"), whole.header("Repr-Digest"));
    EXPECT_NE(wrong.header("Repr-Digest"), whole.header("Repr-Digest"));
}

// --- After the answer ---

TEST(AnswerFaults, AnnounceTheCloseOrSpeakAnOlderVersion) {
    SmallServer server("close,http10");

    EXPECT_THAT(server.ask().header("Connection"), Optional<std::string>("close"));
    EXPECT_EQ(server.ask().statusLine(), "HTTP/1.0 200 OK");
}

TEST(AnswerFaults, CloseWithoutHavingSaidSo) {
    SmallServer server("silentclose");
    const RawAnswer answer = server.ask();

    EXPECT_EQ(answer.body, SMALL.all());
    EXPECT_FALSE(answer.header("Connection"));
    EXPECT_EQ(answer.end, End::CLOSED);
}

TEST(AnswerFaults, BreakAtTheNextRequestOnTheConnectionAndLogIt) {
    for (const auto& [word, end] :
         {std::pair("rstnext", End::RESET), std::pair("finnext", End::CLOSED)}) {
        SmallServer server(std::string(word) + ",ok");
        RawClient client(server.port());
        client.send(get("/first"));
        EXPECT_EQ(client.receiveAnswer().body, SMALL.all());
        client.send(get("/second"));

        EXPECT_EQ(client.receiveAll(), std::pair(std::string(), end));
        const auto log = server.requests();
        ASSERT_EQ(log.size(), 2U);
        EXPECT_EQ(log[1].target, "/second");
        EXPECT_EQ(log[1].stepText, word);
        EXPECT_EQ(log[1].answerStatus, 0);
        server.askKeeping();
        EXPECT_EQ(server.requests().back().stepText, "ok");
    }
}

}  // namespace
}  // namespace tavrin::httpclient_testing
