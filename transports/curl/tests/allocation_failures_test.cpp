#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "support.h"

namespace tavrin::httpclient_curl {
namespace {

// libcurl's allocations, one of which fails.
std::atomic<long> untilFailure{-1};
std::atomic<bool> failed{false};

bool failsNow() {
    if (untilFailure < 0 || untilFailure-- != 0) return false;
    failed = true;
    return true;
}

void* allocate(std::size_t size) { return failsNow() ? nullptr : std::malloc(size); }
void release(void* memory) { std::free(memory); }
void* reallocate(void* memory, std::size_t size) {
    return failsNow() ? nullptr : std::realloc(memory, size);
}
char* duplicate(const char* text) { return failsNow() ? nullptr : ::strdup(text); }
void* allocateZeroed(std::size_t count, std::size_t size) {
    return failsNow() ? nullptr : std::calloc(count, size);
}

class AllocationFailures : public OnBothRoads {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(curl_global_init_mem(CURL_GLOBAL_DEFAULT, allocate, release, reallocate,
                                       duplicate, allocateZeroed),
                  CURLE_OK);
    }

    // Lets the first, second, third ... allocation of libcurl's fail until a run comes to its end
    // without one.
    template <typename Transfer>
    void failEachInTurn(Transfer transfer) {
        long n = 0;
        for (;; ++n) {
            failed = false;
            untilFailure = n;
            try {
                transfer();
            } catch (const HttpRequestFailedException&) {
            } catch (const std::bad_alloc&) {
            } catch (const std::system_error&) {
            }
            untilFailure = -1;
            if (!failed) break;
            ASSERT_LT(n, 5000);
        }
        EXPECT_GT(n, 50);
    }
};
ON_BOTH_ROADS(AllocationFailures);

TEST_P(AllocationFailures, OfADownloadAreLoudOrHarmless) {
    FaultServer server("302:/bytes/2000,fin@700,ok,302:/bytes/2000,fin@700,ok");
    const std::string expected = server.content("/bytes/2000").all();
    failEachInTurn([&] {
        server.setPlan("302:/bytes/2000,fin@700,ok");
        HttpResponse response =
            send(CurlHttpClient(stubborn(3)), get(server.url("/bytes/2000"), {{"X-A", "b"}}));
        if (httpclient_core::isSuccess(response)) {
            EXPECT_TRUE(response.getResponseBodyString() == expected);
        }
    });
}

TEST_P(AllocationFailures, OfAnUploadAreLoudOrHarmless) {
    FaultServer server;
    failEachInTurn([&] {
        HttpResponse response =
            send(CurlHttpClient(once()),
                 withBody(HttpMethod::POST, server.url(), std::string(100000, 'x')));
        EXPECT_EQ(response.getResponseBodyString(), server.requests().back().bodySha256);
    });
}

TEST_P(AllocationFailures, LeaveNothingHalfSetForTheNextRequest) {
    FaultServer server;
    failEachInTurn([&] {
        const CurlHttpClient client(once().withMaxThreads(1),
                                    CurlOptions().withDecodeContent(true));
        try {
            send(client, get(server.url()));
        } catch (const std::exception&) {
        }
        untilFailure = -1;

        send(client, get(server.url("/next")));

        const ReceivedRequest next = server.requests().back();
        EXPECT_EQ(next.target, "/next");
        EXPECT_TRUE(next.header("Accept-Encoding"));
    });
}

TEST_P(AllocationFailures, LeadNoRequestPastItsProxy) {
    FaultServer proxy;
    FaultServer server;
    const ClientConfiguration proxied =
        once().withProxy(proxy.urlWithHost("user:password@127.0.0.1"));
    failEachInTurn([&] { send(CurlHttpClient(proxied), get(server.url())); });
    EXPECT_EQ(server.connectionsAccepted(), 0u);
    for (const ReceivedRequest& request : proxy.requests())
        EXPECT_EQ(request.header("Proxy-Authorization"), "Basic dXNlcjpwYXNzd29yZA==");
}

}  // namespace
}  // namespace tavrin::httpclient_curl
