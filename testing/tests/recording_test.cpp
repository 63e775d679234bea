#include "httpclient_testing/recording_http_client.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "httpclient_core/exceptions.h"
#include "httpclient_core/retry.h"
#include "httpclient_testing/matchers.h"
#include "httpclient_testing/replaying_http_client.h"

namespace tavrin::httpclient_testing {
namespace {

using httpclient_core::ClientConfiguration;
using httpclient_core::DataPart;
using httpclient_core::FilePart;
using httpclient_core::FilePath;
using httpclient_core::HttpClient;
using httpclient_core::HttpHeaders;
using httpclient_core::HttpMethod;
using httpclient_core::HttpRequest;
using httpclient_core::HttpRequestCancelledException;
using httpclient_core::HttpRequestFailedException;
using httpclient_core::HttpRequestTimeoutException;
using httpclient_core::HttpResponse;
using httpclient_core::HttpResponseCode;
using httpclient_core::MultipartBody;
using httpclient_core::PartHeader;
using httpclient_core::Progress;
using httpclient_core::ProgressResult;
using httpclient_core::RetryTask;
using httpclient_core::TransactionReport;
using httpclient_core::URL;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testing::ThrowsMessage;

const char FILE_URL[] = "http://host/file";

HttpRequest get(HttpHeaders headers = {}, const std::string& url = FILE_URL) {
    return HttpRequest(HttpMethod::GET, URL(url), std::move(headers));
}

HttpRequest put(const std::string& body) {
    HttpRequest request(HttpMethod::PUT, URL(FILE_URL), {});
    request.setRequestBody(body);
    return request;
}

ClientConfiguration attempts(int count) {
    return ClientConfiguration().withRetryStrategy(
        [count](const auto&, const auto&, const auto&, int total, int) { return total < count; });
}

// A buffer that gives its text once, as a pipe does.
class PipeBuffer : public std::streambuf {
public:
    explicit PipeBuffer(std::string text) : text_(std::move(text)) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

private:
    std::string text_;
};

class Pipe : public std::istream {
public:
    explicit Pipe(std::string text) : std::istream(nullptr), buffer_(std::move(text)) {
        rdbuf(&buffer_);
    }

private:
    PipeBuffer buffer_;
};

// A file of its own, which goes with the test.
class Recording : public testing::Test {
protected:
    Recording() : path_(testing::TempDir() + "recording-" + std::to_string(::getpid())) {}
    ~Recording() override {
        for (const auto& name : namesBesideIt()) std::filesystem::remove_all(name);
    }

    std::vector<std::string> namesBesideIt() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(testing::TempDir())) {
            const std::string name = entry.path().string();
            if (name.rfind(path_, 0) == 0) names.push_back(name);
        }
        return names;
    }

    std::string fileText() const {
        std::ostringstream text;
        text << std::ifstream(path_, std::ios::binary).rdbuf();
        return text.str();
    }

    nlohmann::json file() const { return nlohmann::json::parse(fileText()); }

    void write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }

    const std::string path_;
};

class RecordingHttpClientTest : public Recording {};
class ReplayingHttpClientTest : public Recording {};

TEST_F(RecordingHttpClientTest, WritesAnExchangeForPeopleToRead) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200, "OK")
                             .withHeader("B", "1")
                             .withHeader("A", "2")
                             .withHeader("b", "3")
                             .withTransactionReport(TransactionReport(1, URL("http://host/moved")))
                             .withBody("gr\xc3\xbc\xc3\x9f dich", 3));
    const RecordingHttpClient client(transport, path_);

    const HttpResponse response = client.makeRequest(put("ping"));
    client.save();

    EXPECT_EQ(wireText(response),
              "HTTP/1.1 200 OK\nB: 1\nA: 2\nb: 3\n\ngr\\xc3\\xbc\\xc3\\x9f dich");
    EXPECT_EQ(fileText(), R"({
  "version": 1,
  "credentials": {
    "headers": [],
    "parameters": []
  },
  "exchanges": [
    {
      "request": {
        "method": "PUT",
        "url": "http://host/file",
        "headers": [
          "Content-Type: text/plain",
          "Content-Length: 4"
        ],
        "body": "ping"
      },
      "response": {
        "code": 200,
        "reason": "OK",
        "headers": [
          "B: 1",
          "A: 2",
          "b: 3"
        ],
        "body": "gr)"
                          "\xc3\xbc\xc3\x9f"
                          R"( dich",
        "redirects": 1,
        "effectiveUrl": "http://host/moved"
      }
    }
  ]
}
)");
}

TEST_F(RecordingHttpClientTest, WritesTextThatIsNoUtf8InBase64) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200, "\xff").withHeader("X", "\xe9").withBody("a\xff"));
    const RecordingHttpClient client(transport, path_);

    client.makeRequest(put("\x80"));
    client.save();

    const auto exchange = file()["exchanges"][0];
    EXPECT_EQ(exchange["request"]["body"], nlohmann::json({{"base64", "gA=="}}));
    EXPECT_EQ(exchange["response"]["reason"], nlohmann::json({{"base64", "/w=="}}));
    EXPECT_EQ(exchange["response"]["headers"][0], nlohmann::json({{"base64", "WDog6Q=="}}));
    EXPECT_EQ(exchange["response"]["body"], nlohmann::json({{"base64", "Yf8="}}));
}

TEST_F(RecordingHttpClientTest, RecordsEveryAttemptWithTheBytesThatItBrought) {
    ScriptedHttpClient transport;
    transport
        .expect({}, ScriptedAnswer(200, "OK")
                        .withHeader("Accept-Ranges", "bytes")
                        .withBody("abcdef")
                        .withFailureAfter(4, HttpRequestFailedException("cut")))
        .expect({}, ScriptedAnswer::failure(HttpRequestTimeoutException()))
        .expect({}, ScriptedAnswer(206, "Partial Content").withBody("ef"));
    RecordingHttpClient client(transport, path_);
    client.setClientConfiguration(attempts(3).withResumeOnRetry(true));

    EXPECT_EQ(client.makeRequest(get()).getResponseBodyString(), "abcdef");
    client.save();

    const auto exchanges = file()["exchanges"];
    ASSERT_EQ(exchanges.size(), 3u);
    EXPECT_EQ(exchanges[0]["response"]["body"], "abcd");
    EXPECT_EQ(exchanges[0]["failure"]["type"], "HttpRequestFailedException");
    EXPECT_EQ(exchanges[0]["failure"]["text"], "cut");
    EXPECT_FALSE(exchanges[1].contains("response"));
    EXPECT_EQ(exchanges[1]["failure"]["type"], "HttpRequestTimeoutException");
    EXPECT_EQ(exchanges[1]["request"]["headers"], nlohmann::json({"Range: bytes=4-"}));
    EXPECT_EQ(exchanges[2]["response"]["body"], "ef");
    EXPECT_FALSE(exchanges[2].contains("failure"));
}

TEST_F(RecordingHttpClientTest, NamesTheNearestTypeOfAFailure) {
    struct Special : HttpRequestTimeoutException {};
    const std::pair<std::exception_ptr, nlohmann::json> cases[] = {
        {std::make_exception_ptr(Special()),
         {{"type", "HttpRequestTimeoutException"}, {"text", "Request timed out."}}},
        {std::make_exception_ptr(HttpRequestCancelledException()),
         {{"type", "HttpRequestCancelledException"}, {"text", "Request cancelled"}}},
        {std::make_exception_ptr(std::out_of_range("far")),
         {{"type", "std::logic_error"}, {"text", "far"}}},
        {std::make_exception_ptr(std::overflow_error("much")),
         {{"type", "std::runtime_error"}, {"text", "much"}}},
        {std::make_exception_ptr(std::bad_alloc()),
         {{"type", "std::runtime_error"}, {"text", "std::bad_alloc"}}},
        {std::make_exception_ptr(7),
         {{"type", "std::runtime_error"},
          {"text", "An exception of a type unknown to the recording."}}}};
    for (const auto& [error, written] : cases) {
        ScriptedHttpClient transport;
        transport.expect({}, ScriptedAnswer::failure(error));
        RecordingHttpClient client(transport, path_);
        client.setClientConfiguration(attempts(1));

        EXPECT_ANY_THROW(client.makeRequest(get()));
        client.save();

        EXPECT_EQ(file()["exchanges"][0]["failure"], written);
    }
}

TEST_F(RecordingHttpClientTest, WritesNoCredential) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(302, "Found")
                             .withHeader("Set-Cookie", "id=geheim")
                             .withHeader("Location", "http://u:geheim@host/?token=geheim")
                             .withTransactionReport(
                                 TransactionReport(0, URL("http://u:geheim@host/?api_key=geheim")))
                             .withFailure(HttpRequestFailedException("u:geheim@host is down")));
    const RecordingHttpClient client(transport, path_, {{"X-Mine"}, {"mine"}});
    HttpRequest request(
        HttpMethod::POST,
        URL("http://u:geheim@host/p@th?access_token=geheim&mine=geheim&a=b#token=geheim"),
        {{"authorization", "Basic geheim"},
         {"Proxy-Authorization", "Basic geheim"},
         {"Cookie", "id=geheim"},
         {"X-Api-Key", "geheim"},
         {"x-mine", "geheim"},
         {"Content-Type", "application/x-www-form-urlencoded"},
         {"Content-Length", "38"}});
    request.setRequestBody("user=u&password=geheim&MINE=geheim&x=y");

    EXPECT_THROW(client.makeRequest(std::move(request)), HttpRequestFailedException);
    client.save();

    EXPECT_THAT(fileText(), Not(HasSubstr("geheim")));
    const auto exchange = file()["exchanges"][0];
    EXPECT_EQ(exchange["request"]["url"],
              "http://***@host/p@th?access_token=***&mine=***&a=b#token=***");
    EXPECT_EQ(exchange["request"]["body"], "user=u&password=***&MINE=***&x=y");
    EXPECT_EQ(exchange["response"]["headers"],
              nlohmann::json({"Set-Cookie: ***", "Location: http://***@host/?token=***"}));
    EXPECT_EQ(exchange["response"]["effectiveUrl"], "http://***@host/?api_key=***");
    EXPECT_EQ(exchange["failure"]["text"], "***@host is down");
    // What it asked for reached the transport all the same.
    EXPECT_THAT(transport.requests()[0], HasHeader("authorization", "Basic geheim"));
}

TEST_F(RecordingHttpClientTest, LeavesTheLengthOfAResponseBodyAsItWas) {
    const std::string body = R"({"token": "ge\"heim", "pin": -12.5, "a": ["geheimnis", 12]})";
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200).withBody(body));
    const RecordingHttpClient client(transport, path_);
    HttpRequest request(HttpMethod::POST, URL(FILE_URL), {{"X-Api-Key", "geheimnis"}});
    request.setRequestBody(body);

    EXPECT_THAT(client.makeRequest(std::move(request)), BodyIs(body));
    client.save();

    const auto exchange = file()["exchanges"][0];
    const std::string sent = R"({"token": "***", "pin": "***", "a": ["*********", 12]})";
    EXPECT_EQ(exchange["request"]["body"], sent);
    EXPECT_THAT(exchange["request"]["headers"],
                testing::Contains("Content-Length: " + std::to_string(sent.size())));
    EXPECT_EQ(exchange["response"]["body"],
              R"({"token": "********", "pin": -11.1, "a": ["*********", 12]})");
}

TEST_F(RecordingHttpClientTest, WritesNoCredentialThatAnAnswerOrAnErrorQuotes) {
    ScriptedHttpClient transport;
    transport.expect(
        {}, ScriptedAnswer(400, "PIN 1234 is wrong")
                .withHeader("X-Echo", "geheimnis, geheimnisse")
                .withBody("I know p@geheim!")
                .withFailure(HttpRequestFailedException(
                    "geheimnis, Z2VoZWlt and 1234, no 12345, at http://x:y@i/?sig=z refused")));
    const RecordingHttpClient client(transport, path_);
    HttpRequest request = get({{"Authorization", "Bearer geheimnis"},
                               {"Cookie", "a=Z2VoZWlt; b=x"},
                               {"Content-Length", "8"}},
                              "http://u:p%40geheim@host/");
    request.setRequestBody("pin=1234");

    EXPECT_THROW(client.makeRequest(std::move(request)), HttpRequestFailedException);
    client.save();

    const auto exchange = file()["exchanges"][0];
    EXPECT_EQ(exchange["failure"]["text"],
              "***, *** and ***, no 12345, at http://***@i/?sig=*** refused");
    EXPECT_EQ(exchange["response"]["reason"], "PIN *** is wrong");
    EXPECT_EQ(exchange["response"]["headers"], nlohmann::json({"X-Echo: ***, ***se"}));
    EXPECT_EQ(exchange["response"]["body"], "I know ********!");
}

TEST_F(RecordingHttpClientTest, WritesNoCredentialThatAnotherExchangeShows) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200).withBody("early geheimnis"))
        .expect({}, ScriptedAnswer(200)
                        .withHeader("Set-Cookie", "sid=gekruemelt; Max-Age=31536000; HttpOnly")
                        .withBody(R"({"access_token":"geheimnis","pin":1234567890})"))
        .expect({}, ScriptedAnswer(200, "gekruemelt").withHeader("X-Echo", "31536000 HttpOnly"));
    const RecordingHttpClient client(transport, path_);

    client.makeRequest(get());
    client.makeRequest(get());
    HttpRequest request = get({{"X-Ref", "geheimnis"}}, "http://host/bot/geheimnis/send");
    request.setMultipartBody(
        MultipartBody().withPart(DataPart(PartHeader("text"), "I am geheimnis.")));
    client.makeRequest(std::move(request));
    client.save();

    const auto exchanges = file()["exchanges"];
    EXPECT_EQ(exchanges[0]["response"]["body"], "early *********");
    EXPECT_EQ(exchanges[1]["response"]["body"], R"({"access_token":"*********","pin":1111111111})");
    EXPECT_EQ(exchanges[2]["request"]["url"], "http://host/bot/*********/send");
    EXPECT_EQ(exchanges[2]["request"]["headers"], nlohmann::json({"X-Ref: *********"}));
    EXPECT_EQ(exchanges[2]["request"]["parts"][0]["data"], "I am *********.");
    EXPECT_EQ(exchanges[2]["response"]["reason"], "***");
    EXPECT_EQ(exchanges[2]["response"]["headers"], nlohmann::json({"X-Echo: 31536000 HttpOnly"}));
}

TEST_F(RecordingHttpClientTest, WritesNoCredentialThatItsOwnRequestRepeats) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200));
    const RecordingHttpClient client(transport, path_);
    HttpRequest request =
        get({{"X-Api-Key", "geheimnis"}, {"Content-Length", "14"}}, "http://host/geheimnis/x");
    request.setRequestBody("key geheimnis!");

    client.makeRequest(std::move(request));
    client.save();

    const auto recorded = file()["exchanges"][0]["request"];
    EXPECT_EQ(recorded["url"], "http://host/*********/x");
    EXPECT_EQ(recorded["headers"],
              nlohmann::json({"X-Api-Key: ***", "Content-Length: 14", "Content-Type: text/plain"}));
    EXPECT_EQ(recorded["body"], "key *********!");
}

TEST_F(RecordingHttpClientTest, WritesNoCredentialThatAnAnswerQuotesAsItWasMeant) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(400).withBody(
                             "I know offen und ehrlich, rotkaeppchen, 1234567890, schneewittchen"));
    const RecordingHttpClient client(transport, path_);
    HttpRequest request(HttpMethod::POST, URL("http://host/?token=offen+und+ehrlich"),
                        {{"Authorization", "basic  dTpyb3RrYWVwcGNoZW4="}});
    request.setMultipartBody(
        MultipartBody()
            .withPart(DataPart(PartHeader("data", "application/json"), "{\"pin\": 1234567890}"))
            .withPart(DataPart(
                PartHeader("name").withCustomHeaderValue("X-Api-Key", "schneewittchen"), "x")));

    client.makeRequest(std::move(request));
    client.save();

    EXPECT_EQ(file()["exchanges"][0]["response"]["body"],
              "I know *****************, ************, **********, **************");
}

TEST_F(RecordingHttpClientTest, WritesNoCredentialThatAnAnswerQuotesWithoutTheEscapesOfJson) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(400)
                             .withHeader("X-Echo", "Rum/\"A\xc3\xa4")
                             .withBody("I know Zaun\n\t\xf0\x9f\x94\x91!"));
    const RecordingHttpClient client(transport, path_);
    HttpRequest request(HttpMethod::POST, URL(FILE_URL), {{"Content-Type", "application/json"}});
    request.setRequestBody(
        R"({"token": "Rum\/\"\u0041\u00e4", "pin": "\u005Aaun\n\t\uD83d\uDD11"})");

    client.makeRequest(std::move(request));
    client.save();

    const auto response = file()["exchanges"][0]["response"];
    EXPECT_EQ(response["headers"], nlohmann::json({"X-Echo: ***"}));
    EXPECT_EQ(response["body"], "I know **********!");
}

TEST_F(RecordingHttpClientTest, WritesNoCredentialThatAnAnswerQuotesWithEscapesOfJson) {
    const std::string body = R"(["a/\"\\schl)"
                             "\xc3\xbc"
                             R"(ssel", "a\/\"\\schl\u00fcssel"])";
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(400).withBody(body));
    const RecordingHttpClient client(transport, path_);

    client.makeRequest(get({{"X-Api-Key", "a/\"\\schl\xc3\xbcssel"}}));
    client.save();

    EXPECT_EQ(file()["exchanges"][0]["response"]["body"],
              "[\"" + std::string(16, '*') + "\", \"" + std::string(21, '*') + "\"]");
}

TEST_F(RecordingHttpClientTest, WritesNoUserOfAUrlThatAnAnswerQuotesInBase64) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(400).withBody("I know dTpwQGdlaGVpbQ==!"));
    const RecordingHttpClient client(transport, path_);

    client.makeRequest(get({}, "http://u:p%40geheim@host/"));
    client.save();

    EXPECT_EQ(file()["exchanges"][0]["response"]["body"], "I know ****************!");
}

TEST_F(RecordingHttpClientTest, WritesNoCredentialWithASemicolonThatAnAnswerQuotes) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(400).withBody("I know geheim;nis!"));
    const RecordingHttpClient client(transport, path_);
    HttpRequest request(HttpMethod::POST, URL(FILE_URL), {});
    request.setRequestBody("password=geheim;nis");

    client.makeRequest(std::move(request));
    client.save();

    EXPECT_EQ(file()["exchanges"][0]["response"]["body"], "I know **********!");
}

TEST_F(RecordingHttpClientTest, WritesNoCredentialThatTheEffectiveUrlQuotes) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200).withTransactionReport(TransactionReport(
                             1, URL("http://u:x@host/login/geheimnis?next=geheimnis"))));
    const RecordingHttpClient client(transport, path_);

    client.makeRequest(get({{"X-Api-Key", "geheimnis"}}));
    client.save();

    EXPECT_EQ(file()["exchanges"][0]["response"]["effectiveUrl"],
              "http://***@host/login/***?next=***");
}

TEST_F(RecordingHttpClientTest, WritesThePartsOfAMultipartBodyWithoutCredentials) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200));
    const RecordingHttpClient client(transport, path_);
    HttpRequest request(HttpMethod::POST, URL(FILE_URL), {});
    request.setMultipartBody(
        MultipartBody()
            .withPart(DataPart(PartHeader("field", "text/plain").withCustomHeaderValue("A", "b"),
                               "value"))
            .withPart(DataPart(PartHeader("password").withCustomHeaderValue("Cookie", "geheim"),
                               "geheim"))
            .withPart(DataPart(PartHeader("login", "application/json"), R"({"pin": 1234})"))
            .withPart(FilePart(PartHeader("upload"), FilePath("/tmp/x"))));

    client.makeRequest(std::move(request));
    client.save();

    EXPECT_EQ(file()["exchanges"][0]["request"]["parts"], nlohmann::json::parse(R"([
        {"name": "field", "contentType": "text/plain", "headers": ["A: b"], "data": "value"},
        {"name": "password", "headers": ["Cookie: ***"], "data": "***"},
        {"name": "login", "contentType": "application/json", "data": "{\"pin\": \"***\"}"},
        {"name": "upload", "file": "/tmp/x"}])"));
}

TEST_F(RecordingHttpClientTest, RecordsAsynchronousRequestsInTheOrderOfTheirStart) {
    ScriptedHttpClient transport(Completion::WHEN_TOLD);
    transport.setOrder(ScriptOrder::ANY);
    transport.expect(ExpectedRequest().withUrl("http://host/1"), ScriptedAnswer(500))
        .expect(ExpectedRequest().withUrl("http://host/2"), ScriptedAnswer(200).withBody("two"))
        .expect(ExpectedRequest().withUrl("http://host/1"), ScriptedAnswer(200).withBody("one"));
    RecordingHttpClient client(transport, path_);
    client.setClientConfiguration(ClientConfiguration().withRetryStrategy(
        [](const auto&, const HttpResponse& response, const auto&, int, int) {
            return !isSuccess(response);
        }));

    auto one = client.makeAsyncRequest(get({}, "http://host/1"));
    auto two = client.makeAsyncRequest(get({}, "http://host/2"));
    EXPECT_EQ(client.recorded(), 0u);
    transport.completeAll();
    client.save();

    EXPECT_EQ(one.get().getResponseBodyString(), "one");
    EXPECT_EQ(two.get().getResponseBodyString(), "two");
    std::vector<std::string> urls;
    const auto recorded = file();
    for (const auto& exchange : recorded["exchanges"]) urls.push_back(exchange["request"]["url"]);
    EXPECT_THAT(urls, ElementsAre("http://host/1", "http://host/2", "http://host/1"));
    EXPECT_EQ(client.recorded(), 3u);
}

TEST_F(RecordingHttpClientTest, HandsBackARequestThatCanBeSentAgain) {
    struct Factory {
        std::unique_ptr<std::iostream> operator()(HttpResponseCode, const std::string&,
                                                  const HttpHeaders&) const {
            return std::make_unique<std::stringstream>();
        }
    };
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200)).expect({}, ScriptedAnswer(201));
    ScriptedHttpClient other;
    other.expect({}, ScriptedAnswer(202));
    const RecordingHttpClient client(transport, path_);
    int asked = 0;
    const auto send = [](const HttpClient& through, HttpRequest request) {
        std::promise<HttpRequest> made;
        through.makeAsyncRequest(std::move(request),
                                 [&](HttpRequest sent, const HttpResponse&, std::exception_ptr) {
                                     made.set_value(std::move(sent));
                                 });
        return made.get_future().get();
    };
    HttpRequest request = get();
    request.setResponseStreamFactory(Factory());
    request.setClientConfiguration(ClientConfiguration().withRetryStrategy(
        [&asked](const auto&...) { return ++asked, false; }));

    HttpRequest once = send(client, std::move(request));
    HttpRequest twice = send(client, std::move(once));
    const HttpRequest thrice = send(other, std::move(twice));
    client.save();

    EXPECT_NE(thrice.getResponseStreamFactory().target<Factory>(), nullptr);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(client.recorded(), 2u);
    std::vector<int> codes;
    const auto recorded = file();
    for (const auto& exchange : recorded["exchanges"])
        codes.push_back(exchange["response"]["code"]);
    EXPECT_THAT(codes, ElementsAre(200, 201));
}

TEST_F(RecordingHttpClientTest, LeavesOutWhatHasNotEndedAndWhatNeverBegan) {
    ScriptedHttpClient transport(Completion::WHEN_TOLD);
    transport.expect({}, ScriptedAnswer(200));
    const RecordingHttpClient client(transport, path_);
    HttpRequest invalid = put("text");
    invalid.removeHeader("Content-Length");

    auto pending = client.makeAsyncRequest(get());
    EXPECT_THROW(client.makeRequest(std::move(invalid)), std::logic_error);
    client.save();

    EXPECT_EQ(file()["exchanges"], nlohmann::json::array());
    transport.completeAll();
}

TEST_F(RecordingHttpClientTest, RecordsRequestsFromManyThreads) {
    constexpr int THREADS = 8;
    constexpr int REQUESTS = 25;
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200).withBody("body"), THREADS * REQUESTS);
    RecordingHttpClient client(transport, path_);

    std::vector<std::thread> threads;
    for (int thread = 0; thread < THREADS; ++thread) {
        threads.emplace_back([&] {
            for (int i = 0; i < REQUESTS; ++i) client.makeRequest(get());
            client.save();
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(client.recorded(), THREADS * REQUESTS);
    EXPECT_EQ(file()["exchanges"].size(), THREADS * REQUESTS);
    EXPECT_THAT(namesBesideIt(), ElementsAre(path_));
}

TEST_F(RecordingHttpClientTest, SharesTheSettingsOfItsTransport) {
    ScriptedHttpClient transport;
    transport.setClientConfiguration(ClientConfiguration().withMaxRedirects(3));
    RecordingHttpClient client(transport, path_);
    EXPECT_EQ(client.getClientConfiguration().maxRedirects(), 3);

    client.setClientConfiguration(ClientConfiguration().withMaxRedirects(4));

    EXPECT_EQ(transport.getClientConfiguration().maxRedirects(), 4);
}

TEST_F(RecordingHttpClientTest, KeepsTheStrategyOfARequest) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(500), 2);
    const RecordingHttpClient client(transport, path_);
    HttpRequest request = get();
    request.setClientConfiguration(attempts(2));
    HttpRequest without = get();
    without.setClientConfiguration(ClientConfiguration().withRetryStrategy(nullptr));

    client.makeRequest(std::move(request));
    EXPECT_EQ(client.recorded(), 2u);

    transport.expect({}, ScriptedAnswer(200));
    EXPECT_THROW(client.makeRequest(std::move(without)), std::bad_function_call);
    EXPECT_EQ(client.recorded(), 3u);
}

TEST_F(RecordingHttpClientTest, WritesTheBodyToTheStreamOfTheRequest) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200, "OK").withHeader("A", "b").withBody("body"));
    const RecordingHttpClient client(transport, path_);
    std::stringbuf target;
    std::string seen;
    HttpRequest request = get();
    request.setResponseStreamFactory(
        [&](HttpResponseCode code, const std::string& reason, const HttpHeaders& headers) {
            seen = to_string(code) + reason + headers.getHeaderValue("A");
            return std::make_unique<std::iostream>(&target);
        });

    HttpResponse response = client.makeRequest(std::move(request));

    EXPECT_EQ(target.str(), "body");
    EXPECT_EQ(seen, "200OKb");
    EXPECT_EQ(response.getResponseBody().tellp(), std::streampos(4));
    EXPECT_EQ(response.getResponseBodyString(), "body");
}

TEST_F(RecordingHttpClientTest, FailsWhereTheStreamOfTheRequestFails) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200).withBody("body"));
    const RecordingHttpClient client(transport, path_);
    HttpRequest request = get();
    request.setResponseStreamFactory([](auto, const auto&, const auto&) {
        auto stream = std::make_unique<std::stringstream>();
        stream->setstate(std::ios::badbit);
        return stream;
    });

    EXPECT_THAT([&] { client.makeRequest(std::move(request)); },
                ThrowsMessage<HttpRequestFailedException>("Response body could not be written."));
}

TEST_F(RecordingHttpClientTest, SendsABodyThatCanBeReadOnlyOnce) {
    ScriptedHttpClient transport;
    transport.expect(ExpectedRequest().withBody("text"), ScriptedAnswer(200));
    const RecordingHttpClient client(transport, path_);
    HttpRequest request(HttpMethod::PUT, URL(FILE_URL), {{"Content-Length", "4"}});
    request.setRequestBody(std::make_unique<Pipe>("text"));

    client.makeRequest(std::move(request));
    client.save();

    EXPECT_EQ(file()["exchanges"][0]["request"]["body"], "text");
}

TEST_F(RecordingHttpClientTest, RecordsWhatAClientThatWrapsItAsksFor) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200).withBody("one"))
        .expect({}, ScriptedAnswer::failure(HttpRequestTimeoutException()))
        .expect({}, ScriptedAnswer(200).withBody("two"));
    const RecordingHttpClient inner(transport, path_);
    RecordingHttpClient wrapping(transport, path_ + ".outer");
    class Wrapper : public HttpClient {
    public:
        explicit Wrapper(const HttpClient& wrapped) : wrapped_(wrapped) {}
        void performRequest(HttpRequest& request, HttpResponse& response) const override {
            wrapped_.performRequest(request, response);
        }
        void performAsyncRequest(HttpRequest request, HttpResponse response, std::uint64_t id,
                                 RetryTask completion) const override {
            wrapped_.performAsyncRequest(std::move(request), std::move(response), id,
                                         std::move(completion));
        }

    private:
        const HttpClient& wrapped_;
    };
    Wrapper client(inner);
    client.setClientConfiguration(attempts(1));

    EXPECT_EQ(client.makeRequest(get()).getResponseBodyString(), "one");
    EXPECT_THROW(client.makeRequest(get()), HttpRequestTimeoutException);
    EXPECT_EQ(client.makeAsyncRequest(get()).get().getResponseBodyString(), "two");
    inner.save();

    const auto exchanges = file()["exchanges"];
    ASSERT_EQ(exchanges.size(), 3u);
    EXPECT_EQ(exchanges[0]["response"]["body"], "one");
    EXPECT_EQ(exchanges[1]["failure"]["type"], "HttpRequestTimeoutException");
    EXPECT_EQ(exchanges[2]["response"]["body"], "two");
}

TEST_F(RecordingHttpClientTest, RecordsACancellationOfWhichTheStrategyIsNotAsked) {
    // Gives up without asking, as a transport may once the application has said so.
    class Impatient : public ScriptedHttpClient {
    public:
        HttpResponse makeRequest(HttpRequest request) const override {
            request.setClientConfiguration(ClientConfiguration().withRetryStrategy(
                [](const auto&, const auto&, const auto&, int, int) { return false; }));
            return ScriptedHttpClient::makeRequest(std::move(request));
        }
    };
    Impatient transport;
    transport.expect({}, ScriptedAnswer(200, "OK").withHeader("A", "b").withBody("abcd", 2));
    const RecordingHttpClient client(transport, path_);
    HttpRequest request = get({{"C", "d"}});
    request.setProgressCallback([](const Progress&) { return ProgressResult::CANCEL; });

    EXPECT_THROW(client.makeRequest(std::move(request)), HttpRequestCancelledException);
    client.save();

    const auto exchange = file()["exchanges"][0];
    EXPECT_EQ(exchange["request"]["headers"], nlohmann::json({"C: d"}));
    EXPECT_EQ(exchange["response"]["headers"], nlohmann::json({"A: b"}));
    EXPECT_EQ(exchange["response"]["body"], "ab");
    EXPECT_EQ(exchange["failure"]["type"], "HttpRequestCancelledException");
}

TEST_F(RecordingHttpClientTest, SavesWhatWasNotSavedWhenItIsDestroyed) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200), 2);
    {
        const RecordingHttpClient client(transport, path_);
        client.makeRequest(get());
        client.save();
        client.makeRequest(get());
    }
    EXPECT_EQ(file()["exchanges"].size(), 2u);

    {
        const RecordingHttpClient client(transport, path_);
        client.save();
        write("edited meanwhile");
    }
    EXPECT_EQ(fileText(), "edited meanwhile");

    { const RecordingHttpClient client(transport, path_); }
    EXPECT_EQ(file()["exchanges"], nlohmann::json::array());
}

TEST_F(RecordingHttpClientTest, SaysWhyItCannotSaveAndLeavesNothingBehind) {
    ScriptedHttpClient transport;
    const std::string nowhere = path_ + "/nowhere/file";
    const std::string text = "Cannot write \"" + nowhere + "\": No such file or directory";
    testing::internal::CaptureStderr();
    {
        const RecordingHttpClient client(transport, nowhere);
        EXPECT_THAT([&] { client.save(); }, ThrowsMessage<std::system_error>(text));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), text + "\n");

    std::filesystem::create_directory(path_);
    std::filesystem::create_directory(path_ + "/directory");
    testing::internal::CaptureStderr();
    { const RecordingHttpClient client(transport, path_ + "/directory"); }
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Is a directory"));
    std::filesystem::remove(path_ + "/directory");
    EXPECT_TRUE(std::filesystem::is_empty(path_));
}

TEST_F(ReplayingHttpClientTest, ReplaysWhatWasRecorded) {
    const std::string bytes("\0\xff{\"\n\xc3\xbc", 7);
    ScriptedHttpClient transport;
    transport
        .expect({}, ScriptedAnswer(200, "OK")
                        .withHeader("Accept-Ranges", "bytes")
                        .withHeader("X", " spaced ")
                        .withHeader("x", "a: b")
                        .withTransactionReport(TransactionReport(2, URL("http://host/2")))
                        .withBody(bytes)
                        .withFailureAfter(4, HttpRequestFailedException("cut")))
        .expect({}, ScriptedAnswer::failure(HttpRequestTimeoutException()))
        .expect({}, ScriptedAnswer(206, "Partial").withBody(bytes.substr(4)));
    const auto conversation = [](HttpClient& client) {
        client.setClientConfiguration(attempts(3).withResumeOnRetry(true));
        const HttpResponse response = client.makeRequest(put("ping"));
        return wireText(response) + response.getTransactionReport().effectiveURL().toAsciiString();
    };
    std::string recorded;
    {
        RecordingHttpClient client(transport, path_);
        recorded = conversation(client);
    }

    ReplayingHttpClient client(path_);
    EXPECT_EQ(client.remaining(), 3u);

    EXPECT_EQ(conversation(client), recorded);
    EXPECT_EQ(client.remaining(), 0u);
    EXPECT_NO_THROW(client.verify());
    const auto replayed = client.requests();
    const auto original = transport.requests();
    ASSERT_EQ(replayed.size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(wireText(replayed[i]), wireText(original[i]));
    }
}

TEST_F(ReplayingHttpClientTest, ReplaysAsynchronouslyToo) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200).withBody("later"));
    { RecordingHttpClient(transport, path_).makeAsyncRequest(get()).get(); }

    ReplayingHttpClient client(path_, Matching::STRICT, Completion::WHEN_TOLD);
    auto response = client.makeAsyncRequest(get());
    client.completeAll();

    EXPECT_EQ(response.get().getResponseBodyString(), "later");
}

TEST_F(ReplayingHttpClientTest, StartsABodyOverWhereTheTransportDid) {
    // Answers a request for the rest with the whole, and drops what was there.
    const auto startOver = [](HttpRequest&, HttpResponse& response) {
        response.resetResponseBody();
    };
    for (const std::string before : {"", "kept:"}) {
        ScriptedHttpClient transport;
        transport
            .expect({}, ScriptedAnswer(200)
                            .withHeader("Accept-Ranges", "bytes")
                            .withBody("old")
                            .withFailure(HttpRequestFailedException("cut")))
            .expect({}, ScriptedAnswer(200).withAction(startOver).withBody("anew"));
        const auto conversation = [&](HttpClient& client) {
            client.setClientConfiguration(attempts(2).withResumeOnRetry(true));
            HttpRequest request = get();
            request.setResponseStreamFactory([&](auto, const auto&, const auto&) {
                return std::make_unique<std::stringstream>(
                    before, std::ios::in | std::ios::out | std::ios::ate);
            });
            return client.makeRequest(std::move(request)).getResponseBodyString();
        };
        {
            RecordingHttpClient client(transport, path_);
            ASSERT_EQ(conversation(client), before + "anew");
        }

        ReplayingHttpClient client(path_);
        EXPECT_EQ(conversation(client), before + "anew");
    }
}

TEST_F(ReplayingHttpClientTest, ResumesWhereACredentialWasCutInTwo) {
    const std::string body = R"({"token": "geheim", "tokens": [1234], "code": 567, "a": "geheim"})";
    const std::string replayed =
        R"({"token": "******", "tokens": [1111], "code": 111, "a": "geheim"})";
    for (std::size_t cut = 1; cut < body.size(); ++cut) {
        ScriptedHttpClient transport;
        transport
            .expect({}, ScriptedAnswer(200)
                            .withHeader("Accept-Ranges", "bytes")
                            .withBody(body.substr(0, cut))
                            .withFailure(HttpRequestFailedException("cut")))
            .expect(ExpectedRequest().withHeader("Range", "bytes=" + std::to_string(cut) + "-"),
                    ScriptedAnswer(206).withBody(body.substr(cut)));
        const auto conversation = [](HttpClient& client) {
            client.setClientConfiguration(attempts(2).withResumeOnRetry(true));
            return client.makeRequest(get()).getResponseBodyString();
        };
        {
            RecordingHttpClient client(transport, path_);
            ASSERT_EQ(conversation(client), body);
        }

        ReplayingHttpClient client(path_);
        EXPECT_EQ(conversation(client), replayed);
        EXPECT_NO_THROW(client.verify());
    }
}

TEST_F(RecordingHttpClientTest, BlanksABodyThatStartsOverByItself) {
    const auto startOver = [](HttpRequest&, HttpResponse& response) {
        response.getResponseBody().seekp(3);
    };
    ScriptedHttpClient transport;
    transport
        .expect({}, ScriptedAnswer(200)
                        .withHeader("Accept-Ranges", "bytes")
                        .withBody("a\ntoken: geheim")
                        .withFailure(HttpRequestFailedException("cut")))
        .expect({}, ScriptedAnswer(200).withAction(startOver).withBody(" public"));
    RecordingHttpClient client(transport, path_);
    client.setClientConfiguration(attempts(2).withResumeOnRetry(true));

    client.makeRequest(get());
    client.save();

    EXPECT_EQ(file()["exchanges"][0]["response"]["body"], "a\ntoken: ******");
    EXPECT_EQ(file()["exchanges"][1]["response"]["body"], " public");
}

TEST_F(ReplayingHttpClientTest, TakesOtherCredentialsForTheSame) {
    const auto conversation = [](const HttpClient& client, const std::string& secret) {
        HttpRequest form(HttpMethod::POST, URL("http://u:" + secret + "@host/?sig=" + secret),
                         {{"Authorization", "Bearer " + secret},
                          {"Content-Type", "application/x-www-form-urlencoded"},
                          {"Referer", "//" + secret + "@host"}});
        form.setRequestBody("a=b&password=" + secret);
        client.makeRequest(std::move(form));
        HttpRequest json(HttpMethod::POST, URL(FILE_URL + std::string("#token=") + secret),
                         {{"Content-Type", "application/json"}});
        json.setRequestBody("{\"pin\": " + secret + ", \"tokens\": [\"" + secret + "\"]}");
        client.makeRequest(std::move(json));
        HttpRequest multipart(HttpMethod::POST, URL(FILE_URL), {});
        multipart.setMultipartBody(MultipartBody()
                                       .withPart(DataPart(PartHeader("token"), secret))
                                       .withPart(DataPart(PartHeader("login", "application/json"),
                                                          "{\"pin\": " + secret + "}")));
        client.makeRequest(std::move(multipart));
    };
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200), 3);
    { conversation(RecordingHttpClient(transport, path_), "81726354"); }
    EXPECT_THAT(fileText(), Not(HasSubstr("81726354")));

    for (const Matching matching : {Matching::STRICT, Matching::LOOSE}) {
        const ReplayingHttpClient client(path_, matching);
        EXPECT_NO_THROW(conversation(client, "9"));
        EXPECT_NO_THROW(client.verify());
    }
}

TEST_F(ReplayingHttpClientTest, TakesAnythingForACredentialThatAnotherExchangeShows) {
    const auto ask = [](const std::string& token, const std::string& end) {
        HttpRequest request = get({{"X-Ref", "a " + token}, {"Content-Length", "9"}},
                                  "http://host/bot/" + token + "/send/" + token + end);
        request.setRequestBody("geheimnis");
        return request;
    };
    {
        ScriptedHttpClient transport;
        transport.expect({}, ScriptedAnswer(200))
            .expect({}, ScriptedAnswer(200).withBody(R"({"access_token":"geheimnis"})"));
        const RecordingHttpClient client(transport, path_);
        client.makeRequest(ask("geheimnis", "/end"));
        client.makeRequest(get());
    }
    for (const std::string token : {"geheimnis", "*********", "another", "x"}) {
        const ReplayingHttpClient client(path_);
        EXPECT_NO_THROW(client.makeRequest(ask(token, "/end"))) << token;
        client.makeRequest(get());
    }
    for (const std::string end : {"", "/en", "/end/", "/other"}) {
        const ReplayingHttpClient client(path_);
        EXPECT_THROW(client.makeRequest(ask("geheimnis", end)), std::logic_error) << end;
        client.problems();
    }
    const ReplayingHttpClient client(path_);
    EXPECT_THROW(client.makeRequest(ask("", "/end")), std::logic_error);
    client.problems();
}

TEST_F(ReplayingHttpClientTest, KnowsARequestThatLooksLikeAnotherWithoutItsCredentials) {
    const std::string url = R"(a:b,password="/"@host)";
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200));
    { RecordingHttpClient(transport, path_).makeRequest(get({}, url)); }
    const std::string recorded = file()["exchanges"][0]["request"]["url"];
    ASSERT_NE(Credentials().blankedUrl(recorded), recorded);

    EXPECT_NO_THROW(ReplayingHttpClient(path_).makeRequest(get({}, url)));
}

TEST_F(ReplayingHttpClientTest, KnowsTheNamesThatTheRecordingWasMadeWith) {
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200));
    {
        RecordingHttpClient(transport, path_, {{"X-Mine"}, {}, {"code"}})
            .makeRequest(get({{"X-Mine", "geheim"}}, "http://host/?code=de"));
    }
    ReplayingHttpClient client(path_);
    client.setClientConfiguration(attempts(1));

    EXPECT_EQ(file()["credentials"]["harmless"], nlohmann::json({"code"}));
    EXPECT_THAT(
        [&] {
            client.makeRequest(get({{"X-Mine", "other"}}, "http://host/?code=at"));
        },
        ThrowsMessage<std::logic_error>(
            AllOf(HasSubstr("X-Mine: ***"), HasSubstr("code=at"), Not(HasSubstr("other")))));
    EXPECT_NO_THROW(client.makeRequest(get({{"X-Mine", "other"}}, "http://host/?code=de")));
    EXPECT_THROW(client.verify(), std::logic_error);
}

const char TWO_EXCHANGES[] = R"({"version": 1,
 "credentials": {"headers": ["X-Mine"], "parameters": []},
 "exchanges": [
  {"request": {"method": "GET", "url": "http://***@host/1?token=***",
               "headers": ["Authorization: ***", "X-Mine: ***", "A: b"]},
   "response": {"code": 200, "reason": "", "headers": [], "body": "one", "redirects": 0,
                "effectiveUrl": ""}},
  {"request": {"method": "PUT", "url": "http://host/2", "headers": [], "body": "ping"},
   "response": {"code": 201, "reason": "", "headers": [], "body": "", "redirects": 0,
                "effectiveUrl": ""}}]})";

HttpRequest firstOfTwo(const std::string& mine = "me") {
    return get({{"Authorization", "Basic x"}, {"X-Mine", mine}, {"A", "b"}},
               "http://u:p@host/1?token=t");
}

TEST_F(ReplayingHttpClientTest, ComparesAllButTheValuesOfCredentials) {
    write(TWO_EXCHANGES);
    ReplayingHttpClient client(path_);
    client.setUnmetAllowed(true);

    EXPECT_THAT(client.makeRequest(firstOfTwo("another")), BodyIs("one"));
}

TEST_F(ReplayingHttpClientTest, ShowsBothSidesOfARequestThatWasNotRecorded) {
    write(TWO_EXCHANGES);
    ReplayingHttpClient client(path_);
    client.setClientConfiguration(attempts(1));

    const auto unexpected = [&] {
        client.makeRequest(get({{"A", "c"}}, "http://host/1?token=secret"));
    };

    EXPECT_THAT(unexpected, ThrowsMessage<std::logic_error>("Unexpected request 1:\n"
                                                            "GET http://host/1?token=*** HTTP/1.1\n"
                                                            "A: c\n"
                                                            "\n"
                                                            "\n"
                                                            "Expected instead (! is not met):\n"
                                                            "  method GET\n"
                                                            "! URL http://***@host/1?token=***\n"
                                                            "! exactly these headers:\n"
                                                            "Authorization: ***\n"
                                                            "X-Mine: ***\n"
                                                            "A: b\n"
                                                            "\n"
                                                            "  no body\n"
                                                            "  no parts\n"
                                                            "\n"));
    EXPECT_THAT(client.problems(), AllOf(StartsWith("Unexpected request 1:"),
                                         HasSubstr("Expected 1 more time, but it never came:"),
                                         HasSubstr("  body \"ping\"\n")));
    EXPECT_THROW(client.verify(), std::logic_error);
}

TEST_F(ReplayingHttpClientTest, HoldsEveryRequestAgainstTheNextExchangeIfStrict) {
    const auto put = [](HttpHeaders headers, const std::string& body) {
        HttpRequest request(HttpMethod::PUT, URL("http://host/2"), std::move(headers));
        request.setRequestBody(std::make_unique<std::stringstream>(body));
        return request;
    };
    write(R"({"version": 1, "credentials": {"headers": [], "parameters": []}, "exchanges": [
        {"request": {"method": "PUT", "url": "http://host/2",
                     "headers": ["Content-Length: 4", "A: b"], "body": "ping"},
         "failure": {"type": "std::logic_error", "text": "met"}}]})");
    const auto met = [&](HttpRequest request) {
        ReplayingHttpClient client(path_);
        client.setClientConfiguration(attempts(1));
        try {
            client.makeRequest(std::move(request));
        } catch (const std::logic_error& error) {
            return client.problems().empty() && error.what() == std::string("met");
        }
        return false;
    };
    HttpRequest multipart = put({{"Content-Length", "4"}, {"A", "b"}}, "ping");
    multipart.setMultipartBody(MultipartBody().withPart(DataPart("more")));

    EXPECT_TRUE(met(put({{"Content-Length", "4"}, {"A", "b"}}, "ping")));
    EXPECT_FALSE(met(put({{"A", "b"}, {"Content-Length", "4"}}, "ping")));
    EXPECT_FALSE(met(put({{"Content-Length", "4"}, {"A", "c"}}, "ping")));
    EXPECT_FALSE(met(put({{"Content-Length", "4"}}, "ping")));
    EXPECT_FALSE(met(put({{"Content-Length", "4"}, {"A", "b"}}, "pong")));
    EXPECT_FALSE(met(std::move(multipart)));
    EXPECT_FALSE(met(get({{"Content-Length", "4"}, {"A", "b"}}, "http://host/2")));
}

TEST_F(ReplayingHttpClientTest, ComparesMultipartBodiesPartByPart) {
    const auto post = [](const std::string& data) {
        HttpRequest request(HttpMethod::POST, URL(FILE_URL), {});
        request.setMultipartBody(
            MultipartBody()
                .withPart(DataPart(PartHeader("field", "text/plain"), data))
                .withPart(FilePart(PartHeader("file").withCustomHeaderValue("A", "b"),
                                   FilePath("/tmp/x"))));
        return request;
    };
    ScriptedHttpClient transport;
    transport.expect({}, ScriptedAnswer(200), 2);
    {
        const RecordingHttpClient client(transport, path_);
        client.makeRequest(post("one"));
        client.makeRequest(post("two"));
    }
    ReplayingHttpClient client(path_);
    client.setClientConfiguration(attempts(1));

    EXPECT_THAT(client.makeRequest(post("one")), IsStatus(200));
    EXPECT_THROW(client.makeRequest(post("three")), std::logic_error);
    EXPECT_EQ(client.remaining(), 1u);
    EXPECT_THROW(client.verify(), std::logic_error);
}

TEST_F(ReplayingHttpClientTest, TakesRequestsInAnyOrderIfLoose) {
    write(TWO_EXCHANGES);
    ReplayingHttpClient client(path_, Matching::LOOSE);
    client.setClientConfiguration(attempts(1));
    HttpRequest second(HttpMethod::PUT, URL("http://host/2"), {});
    second.setRequestBody("whatever");

    EXPECT_THROW(client.makeRequest(get({}, "http://host/2")), std::logic_error);
    EXPECT_THAT(client.makeRequest(std::move(second)), IsStatus(201));
    EXPECT_EQ(client.remaining(), 1u);
    EXPECT_THAT(client.makeRequest(get({{"Z", "z"}}, "http://x@host/1?token=u")), BodyIs("one"));
    EXPECT_EQ(client.remaining(), 0u);
    EXPECT_THROW(client.verify(), std::logic_error);
}

TEST_F(ReplayingHttpClientTest, ThrowsFailuresOfTheRecordedType) {
    const auto failure = [](const std::string& type) {
        return R"({"version": 1, "credentials": {"headers": [], "parameters": []}, "exchanges": [
            {"request": {"method": "GET", "url": "http://host/file", "headers": []},
             "failure": {"type": ")" +
               type + R"(", "text": "told"}}]})";
    };
    const auto replay = [&](const std::string& type) {
        write(failure(type));
        ReplayingHttpClient client(path_);
        client.setClientConfiguration(attempts(1));
        client.makeRequest(get());
    };

    EXPECT_THAT([&] { replay("HttpRequestFailedException"); },
                ThrowsMessage<HttpRequestFailedException>("told"));
    EXPECT_THROW(replay("HttpRequestTimeoutException"), HttpRequestTimeoutException);
    EXPECT_THROW(replay("HttpRequestCancelledException"), HttpRequestCancelledException);
    EXPECT_THAT([&] { replay("std::logic_error"); }, ThrowsMessage<std::logic_error>("told"));
    EXPECT_THAT([&] { replay("std::runtime_error"); }, ThrowsMessage<std::runtime_error>("told"));
}

TEST_F(ReplayingHttpClientTest, SaysThatItCannotReadAFile) {
    EXPECT_THAT([&] { ReplayingHttpClient client(path_); },
                ThrowsMessage<std::system_error>("Cannot read \"" + path_ +
                                                 "\": No such file or directory"));
    EXPECT_THAT([&] { ReplayingHttpClient client(testing::TempDir()); },
                ThrowsMessage<std::system_error>("Cannot read \"" + testing::TempDir() +
                                                 "\": Is a directory"));
}

TEST_F(ReplayingHttpClientTest, SaysWhatIsWrongWithAFileAndWhere) {
    const std::string good = TWO_EXCHANGES;
    struct Case {
        const char* what;
        const char* by;
        const char* text;
    };
    const Case cases[] = {
        {R"("version": 1)", R"("version": 2)", "version is 2, but only 1 is known"},
        {R"("version": 1)", R"("version": "1")", "version is no integer, or too large"},
        {R"("version": 1,)", "", "it has no member \"version\""},
        {R"("version")", R"("comment": "", "version")", "it has an unknown member \"comment\""},
        {R"("headers": ["X-Mine"])", R"("headers": "X-Mine")", "credentials.headers is no array"},
        {R"(["X-Mine"])", "[7]", "credentials.headers[0] is no text"},
        {R"("GET")", R"("FETCH")", "exchanges[0].request.method is no method: \"FETCH\""},
        {R"("A: b")", R"("A=b")", "exchanges[0].request.headers[2] is no \"Name: value\""},
        {R"("A: b")", R"({"base64": "Zm9v!"})",
         "exchanges[0].request.headers[2].base64 is no base64"},
        {R"("ping")", R"({"base64": "Zm=v"})", "exchanges[1].request.body.base64 is no base64"},
        {R"("ping")", R"({"base64": "===="})", "exchanges[1].request.body.base64 is no base64"},
        {R"("ping")", R"({"base64": "Zm9v", "x": 1})",
         "exchanges[1].request.body has an unknown member \"x\""},
        {R"("ping")", "7", "exchanges[1].request.body is no text"},
        {R"("ping")", R"("ping", "parts": [{"name": ""}])",
         "exchanges[1].request.parts[0] needs either \"data\" or \"file\""},
        {R"("ping")", R"("ping", "parts": [{"name": "", "file": ""}])",
         "exchanges[1].request.parts[0].file is empty"},
        {R"("code": 201)", R"("code": 3000000000)",
         "exchanges[1].response.code is no integer, or too large"},
        {R"("code": 201)", R"("code": 18446744073709551615)",
         "exchanges[1].response.code is no integer, or too large"},
        {R"("code": 201)", R"("code": 2e2)",
         "exchanges[1].response.code is no integer, or too large"},
        {R"("code": 201)", R"("startsOver": 1, "code": 201)",
         "exchanges[1].response.startsOver is neither true nor false"},
        {R"("response": {"code": 201)",
         R"("failure": {"type": "x", "text": ""}, "response": {"code": 201)",
         "exchanges[1].failure.type is no type: \"x\""},
        {R"("exchanges")", R"("exchanges": [7], "ex")", "it has an unknown member \"ex\""},
    };
    for (const auto& [what, by, text] : cases) {
        const auto at = good.find(what);
        ASSERT_NE(at, std::string::npos) << what;
        write(std::string(good).replace(at, std::string(what).size(), by));

        EXPECT_THAT([&] { ReplayingHttpClient client(path_); },
                    ThrowsMessage<std::runtime_error>("Recording \"" + path_ + "\": " + text));
    }
    const std::pair<const char*, const char*> whole[] = {
        {"[]", "it is no object"},
        {R"({"version": 1, "credentials": {"headers": [], "parameters": []}, "exchanges": [
             {"request": {"method": "GET", "url": "", "headers": []}}]})",
         "exchanges[0] has neither a member \"response\" nor a member \"failure\""}};
    for (const auto& [json, text] : whole) {
        write(json);

        EXPECT_THAT([&] { ReplayingHttpClient client(path_); },
                    ThrowsMessage<std::runtime_error>("Recording \"" + path_ + "\": " + text));
    }
}

TEST_F(ReplayingHttpClientTest, RefusesEveryBeginningOfAFile) {
    const std::string good = TWO_EXCHANGES;
    for (std::size_t length = 0; length < good.size(); ++length) {
        write(good.substr(0, length));

        EXPECT_THAT([&] { ReplayingHttpClient client(path_); },
                    ThrowsMessage<std::runtime_error>(
                        StartsWith("Recording \"" + path_ + "\": it is no JSON: ")));
    }
}

TEST_F(ReplayingHttpClientTest, ReadsBodiesOfEveryLengthAndByte) {
    ScriptedHttpClient transport;
    std::vector<std::string> bodies;
    for (std::size_t length : {0, 1, 2, 3, 4, 255, 256, 4000000}) {
        std::string body;
        for (std::size_t i = 0; i < length; ++i) body += static_cast<char>(255 - i % 256);
        transport.expect({}, ScriptedAnswer(200).withBody(body));
        bodies.push_back(std::move(body));
    }
    {
        const RecordingHttpClient client(transport, path_);
        for (std::size_t i = 0; i < bodies.size(); ++i) client.makeRequest(get());
    }

    const ReplayingHttpClient client(path_);
    for (const auto& body : bodies) {
        EXPECT_TRUE(client.makeRequest(get()).getResponseBodyString() == body) << body.size();
    }
}

}  // namespace
}  // namespace tavrin::httpclient_testing
