#include "command_line.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "help_text.h"
#include "support/temporary_directory.h"

namespace tavrin::http_tool {
namespace {

using httpclient_core::HttpMethod;
using httpclient_core::test::readFile;
using httpclient_core::test::TemporaryDirectory;
using httpclient_core::test::writeFile;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

CommandLine parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "tavrin-http");
    std::vector<const char*> words;
    words.reserve(arguments.size());
    for (const auto& argument : arguments) words.push_back(argument.c_str());
    return parseCommandLine(static_cast<int>(words.size()), words.data());
}

// What is answered instead of doing anything: the exit code, a blank, and the text.
std::string answerTo(const std::vector<std::string>& arguments) {
    try {
        parse(arguments);
    } catch (const CommandLineExit& exit) {
        return std::to_string(exit.answer().exitCode) + " " + exit.answer().text;
    }
    return "obeyed";
}

std::string rendered(const httpclient_core::HttpHeaders& headers) {
    std::string text;
    for (const auto& [name, value] : headers) text.append(name).append(": ").append(value) += '\n';
    return text;
}

std::string refusal(const std::string& complaint) {
    return "2 tavrin-http: " + complaint + "\nTry \"tavrin-http --help\" for what can be asked.\n";
}

TEST(CommandLineText, FetchesUrlsWithTheDefaults) {
    const auto line = parse({"http://a/", "b/c"});

    EXPECT_THAT(line.urls, ElementsAre("http://a/", "http://b/c"));
    EXPECT_EQ(line.method, HttpMethod::GET);
    EXPECT_EQ(line.userAgent, "tavrin-http/1.0.0");
    EXPECT_EQ(line.retries, 4);
    EXPECT_TRUE(line.resume);
    EXPECT_TRUE(line.followRedirects);
    EXPECT_EQ(line.maxDecoded, 1073741824);
    EXPECT_FALSE(line.proxy.has_value());
    EXPECT_FALSE(line.progress.has_value());
    EXPECT_EQ(rendered(line.headers), "");
}

TEST(CommandLineText, PairsOutputsWithUrlsInTheirOrder) {
    const auto line =
        parse({"-o", "x", "http://a/", "-o", "-", "http://b/", "--output=z", "http://c"});

    EXPECT_THAT(line.outputs, ElementsAre("x", "-", "z"));
    EXPECT_THAT(line.urls, ElementsAre("http://a/", "http://b/", "http://c"));
}

TEST(CommandLineText, TakesAnAddressForAUrl) {
    EXPECT_THAT(parse({"[::1]", "[::1]:80", "[::1]/x", "::1", "127.0.0.1"}).urls,
                ElementsAre("http://[::1]", "http://[::1]:80", "http://[::1]/x", "http://[::1]",
                            "http://127.0.0.1"));
}

TEST(CommandLineText, KnowsStandardOutputByItsOtherName) {
    EXPECT_THAT(parse({"-o", "/dev/stdout", "http://a/"}).outputs, ElementsAre("-"));
}

TEST(CommandLineText, ReadsSecondsWithAFraction) {
    const auto line =
        parse({"-m", "1.5", "--connect-timeout", "0", "--retry-delay", "0.001", "--retry-max-time",
               "60", "--response-timeout", "2", "-y", "7", "http://a/"});

    EXPECT_EQ(line.maxTime, milliseconds(1500));
    EXPECT_EQ(line.connectTimeout, milliseconds(0));
    EXPECT_EQ(line.retryDelay, milliseconds(1));
    EXPECT_EQ(line.retryMaxTime, milliseconds(60000));
    EXPECT_EQ(line.responseTimeout, milliseconds(2000));
    EXPECT_EQ(line.speedTime, milliseconds(7000));
}

TEST(CommandLineText, TakesNoShortTimeForNoLimit) {
    EXPECT_EQ(parse({"-m", "0.0004", "http://a/"}).maxTime, milliseconds(1));
    EXPECT_EQ(parse({"-m", "0.0", "http://a/"}).maxTime, milliseconds(0));
}

TEST(CommandLineText, TakesTheLastOfARepeatedOption) {
    const auto line = parse({"--retry",   "1",         "-m", "2",          "-XGET",
                             "-u",        "a:b",       "-x", "p",          "--cacert",
                             "c",         "-Y5",       "-A", "x",          "--output-dir=d",
                             "http://a/", "http://b/", "-A", "y",          "--output-dir=e",
                             "--retry=3", "-m4",       "-X", "PUT",        "-u",
                             "c:d",       "-x",        "",   "--cacert=f", "-Y",
                             "6"});

    EXPECT_EQ(line.retries, 3);
    EXPECT_EQ(line.maxTime, milliseconds(4000));
    EXPECT_EQ(line.method, HttpMethod::PUT);
    EXPECT_EQ(rendered(line.headers), "Authorization: Basic Yzpk\n");
    EXPECT_EQ(line.proxy, "");
    EXPECT_EQ(line.certificateFile.toUtf8(), "f");
    EXPECT_EQ(line.speedLimit, 6);
    EXPECT_EQ(line.userAgent, "y");
    EXPECT_EQ(line.outputDirectory, "e");
    EXPECT_THAT(line.urls, ElementsAre("http://a/", "http://b/"));
}

TEST(CommandLineText, JoinsFormDataInTheirOrder) {
    const auto line = parse({"-d", "a=1", "--data-urlencode", "b=x y", "--data-binary", "c\n", "-d",
                             "d\r\n", "http://a/"});

    EXPECT_EQ(line.method, HttpMethod::POST);
    EXPECT_EQ(line.body, "a=1&b=x%20y&c\n&d\r\n");
    EXPECT_EQ(rendered(line.headers), "Content-Type: application/x-www-form-urlencoded\n");
}

TEST(CommandLineText, PostsAnEmptyBodyToo) { EXPECT_EQ(parse({"-d", "", "http://a/"}).body, ""); }

TEST(CommandLineText, TakesNothingBehindAnEqualsSignForAnEmptyText) {
    const auto line = parse({"--data=", "--user-agent=", "--proxy=", "http://a/"});

    EXPECT_EQ(line.body, "");
    EXPECT_EQ(line.userAgent, "");
    EXPECT_EQ(line.proxy, "");
    EXPECT_THAT(line.urls, ElementsAre("http://a/"));
    EXPECT_THAT(parse({"--", "http://a/", "--data="}).urls,
                ElementsAre("http://a/", "http://--data="));
}

TEST(CommandLineText, TakesDataFromFiles) {
    const TemporaryDirectory directory;
    writeFile(directory.file("f"), "a=1\r\nb \n");

    EXPECT_EQ(parse({"-d", "@" + directory.file("f"), "http://a/"}).body, "a=1b ");
    EXPECT_EQ(parse({"--data-binary", "@" + directory.file("f"), "http://a/"}).body, "a=1\r\nb \n");
    EXPECT_EQ(parse({"--data-urlencode", "n@" + directory.file("f"), "http://a/"}).body,
              "n=a%3D1%0D%0Ab%20%0A");
}

TEST(CommandLineText, EncodesInEachOfItsForms) {
    const auto encoded = [](const std::string& text) {
        return parse({"--data-urlencode", text, "http://a/"}).body.value();
    };

    EXPECT_EQ(encoded("a b"), "a%20b");
    EXPECT_EQ(encoded("=a=b"), "a%3Db");
    EXPECT_EQ(encoded("n=a&b"), "n=a%26b");
    EXPECT_EQ(encoded("n="), "n=");
    EXPECT_EQ(encoded(""), "");
}

TEST(CommandLineText, SendsJsonWithItsHeaders) {
    const auto line = parse({"--json", "[1,2]", "http://a/"});

    EXPECT_EQ(line.method, HttpMethod::POST);
    EXPECT_EQ(line.body, "[1,2]");
    EXPECT_EQ(rendered(line.headers), "Content-Type: application/json\nAccept: application/json\n");
}

TEST(CommandLineText, PrefersHeadersThatAreGiven) {
    const auto line = parse({"--json", "{}", "-H", "content-type: x/y", "-H", "Accept:", "-H",
                             "X-E;", "-H", "X-A: b: c", "http://a/"});

    EXPECT_EQ(rendered(line.headers), "content-type: x/y\nX-E: \nX-A: b: c\n");
}

TEST(CommandLineText, RefusesHeadersThatCouldSplitTheRequest) {
    for (const std::string header : {"", "X", ": v", "X Y: v", "X\r: v"}) {
        EXPECT_EQ(answerTo({"-H", header, "http://a/"}), refusal("a header is \"Name: value\""));
    }
    for (const std::string header : {"X: a\r\nEvil: 1", "X: a\nb", "X: a\r", "X;v"}) {
        EXPECT_EQ(answerTo({"-H", header, "http://a/"}),
                  refusal("a header is \"Name: value\", which what is given for X is not"));
    }
}

TEST(CommandLineText, BuildsFormFields) {
    const TemporaryDirectory directory;
    writeFile(directory.file("f"), "");
    const auto line = parse({"-F", "a=b=c", "--form", "f=@" + directory.file("f") + ";type=x/y",
                             "-F", "e=", "http://a/"});

    ASSERT_EQ(line.form.size(), 3U);
    EXPECT_EQ(line.form[0].name + "|" + line.form[0].value, "a|b=c");
    EXPECT_FALSE(line.form[0].isFile);
    EXPECT_EQ(line.form[1].value + "|" + line.form[1].mediaType, directory.file("f") + "|x/y");
    EXPECT_TRUE(line.form[1].isFile);
    EXPECT_EQ(line.form[2].value, "");
    EXPECT_EQ(line.method, HttpMethod::POST);
}

TEST(CommandLineText, AuthenticatesWithTheBasicScheme) {
    // RFC 7617, 2.
    EXPECT_EQ(rendered(parse({"-u", "Aladdin:open sesame", "http://a/"}).headers),
              "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\n");
    EXPECT_EQ(answerTo({"-u", "name", "http://a/"}), refusal("--user is NAME:PASSWORD"));
}

TEST(CommandLineText, TakesTheMethodThatIsNamed) {
    EXPECT_EQ(parse({"-X", "PUT", "-d", "x", "http://a/"}).method, HttpMethod::PUT);
    EXPECT_EQ(parse({"-I", "http://a/"}).method, HttpMethod::HEAD);
    EXPECT_EQ(parse({"-XDELETE", "http://a/"}).method, HttpMethod::DELETE);
    EXPECT_EQ(answerTo({"-X", "get", "http://a/"}),
              refusal("\"get\" is no method that can be asked for: GET, HEAD, POST, PUT, PATCH and "
                      "DELETE are"));
}

TEST(CommandLineText, RefusesWhatContradictsItself) {
    const std::string url = "http://a/";
    EXPECT_EQ(answerTo({"-I", "-d", "x", url}), refusal("--head sends no data"));
    EXPECT_EQ(answerTo({"-XHEAD", "-d", "x", url}), refusal("HEAD sends no data"));
    EXPECT_EQ(answerTo({"-I", "-X", "GET", url}),
              refusal("--head and --request GET contradict each other"));
    EXPECT_EQ(answerTo({"-d", "x", "-F", "a=b", url}),
              refusal("--data, --json and --form exclude one another"));
    EXPECT_EQ(answerTo({"-C", "--no-resume", url}),
              refusal("--continue and --no-resume contradict each other"));
    EXPECT_EQ(answerTo({"-C", "-i", url}), refusal("--continue and --include exclude each other"));
    EXPECT_EQ(answerTo({"-C", "-d", "x", url}), refusal("only what GET fetches can be continued"));
    EXPECT_EQ(answerTo({"-C", "-H", "range: bytes=1-", url}),
              refusal("--continue and a Range of your own exclude each other"));
    EXPECT_EQ(answerTo({"-J", url}), refusal("-J needs -O"));
    EXPECT_EQ(answerTo({"-o", "a", "-o", "b", url}), refusal("there are more -o than URLs"));
    EXPECT_EQ(
        answerTo({"-Z", "-o", "x", "-o", "-", url, url, url}),
        refusal("several bodies at a time would be mixed up on standard output; give -o or -O"));
    EXPECT_EQ(answerTo({"-Z", "-o", "-", "-O", url, url, url}), "obeyed");
    EXPECT_EQ(answerTo({"-o", "", url}), refusal("the name of an output file is empty"));
    EXPECT_EQ(answerTo({"--checksum", "sha256:" + std::string(64, 'a'), "-i", url}),
              refusal("a checksum is one of a body alone"));
    EXPECT_THAT(answerTo({"-L", "--no-location", url}), ::testing::StartsWith("2 tavrin-http: "));
    EXPECT_THAT(answerTo({"--progress", "--no-progress", url}),
                ::testing::StartsWith("2 tavrin-http: "));
}

TEST(CommandLineText, RefusesNumbersOutOfRange) {
    for (const std::string option : {"--retry=-1", "--max-redirs=-1", "--speed-limit=-1",
                                     "--max-decoded=-1", "--parallel-max=0"}) {
        EXPECT_THAT(answerTo({option, "http://a/"}), ::testing::StartsWith("2 tavrin-http: "))
            << option;
    }
    EXPECT_EQ(answerTo({"--max-decoded=-1", "http://a/"}),
              refusal("--max-decoded: Value -1 not in range 0 to 9223372036854775807"));
}

TEST(CommandLineText, RefusesWhatIsNoUrl) {
    EXPECT_EQ(answerTo({}), refusal("a URL is missing"));
    EXPECT_EQ(answerTo({""}), refusal("\"\" is no URL"));
    EXPECT_EQ(answerTo({"-", "http://a/"}), refusal("\"-\" is no URL"));
    EXPECT_EQ(answerTo({"-C", "-", "-", "http://a/"}), refusal("\"-\" is no URL"));
    EXPECT_EQ(answerTo({"-C", "-"}), refusal("a URL is missing"));
}

TEST(CommandLineText, RefusesOptionsAndNumbersThatItDoesNotKnow) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--nonsense", "http://a/"},
          {"--retry", "-1", "http://a/"},
          {"--retry", "x", "http://a/"},
          {"--retry", "1x", "http://a/"},
          {"--max-redirs", "99999999999", "http://a/"},
          {"-m", "-1", "http://a/"},
          {"-m", "nan", "http://a/"},
          {"-m", "1e300", "http://a/"},
          {"-m", "", "http://a/"},
          {"--parallel-max", "0", "http://a/"},
          {"--retry", "", "http://a/"},
          {"-o"}}) {
        EXPECT_THAT(answerTo(arguments), ::testing::StartsWith("2 tavrin-http: "))
            << ::testing::PrintToString(arguments);
    }
}

TEST(CommandLineText, RepeatsNothingThatMayBeASecret) {
    const std::string url = "http://a/";
    EXPECT_EQ(answerTo({"--nonsense=secret", url}), refusal("there is no option --nonsense"));
    EXPECT_EQ(answerTo({"-Uname:secret", url}), refusal("there is no option -U"));
    for (const std::string field : {"secret", "=secret"}) {
        EXPECT_EQ(answerTo({"-F", field, url}),
                  refusal("a form field is NAME=VALUE or NAME=@FILE"));
    }
}

TEST(CommandLineText, SaysWhichFileCannotBeRead) {
    const std::string expected =
        "26 tavrin-http: cannot read \"/no/file\": No such file or directory\n";
    for (const std::string option : {"-d", "--data-binary", "--json", "--data-urlencode"}) {
        EXPECT_EQ(answerTo({option, "@/no/file", "http://a/"}), expected);
    }
    EXPECT_EQ(answerTo({"-F", "x=@/no/file", "http://a/"}), expected);
    EXPECT_EQ(answerTo({"-F", "x=@-", "http://a/"}),
              "26 tavrin-http: cannot read \"-\": No such file or directory\n");
    EXPECT_EQ(answerTo({"-d", "@/", "http://a/"}),
              "26 tavrin-http: cannot read \"/\": Is a directory\n");
}

TEST(CommandLineText, TakesOnlyRegularFilesIntoAForm) {
    const TemporaryDirectory directory;
    ASSERT_EQ(mkfifo(directory.file("pipe").c_str(), 0600), 0);

    for (const std::string& path : {directory.file("pipe"), directory.file("")}) {
        EXPECT_EQ(answerTo({"-F", "x=@" + path, "http://a/"}),
                  "26 tavrin-http: cannot read \"" + path + "\": not a regular file\n");
    }
}

TEST(CommandLineText, SaysWhichPathIsNotUtf8) {
    const TemporaryDirectory directory;
    writeFile(directory.file("\xE4"), "");

    EXPECT_EQ(answerTo({"-F", "x=@" + directory.file("\xE4"), "http://a/"}),
              "26 tavrin-http: cannot read \"" + directory.file("\xE4") +
                  "\": File path is not valid UTF-8.\n");
    EXPECT_EQ(answerTo({"--cacert", "\xE4", "http://a/"}),
              "77 tavrin-http: cannot read \"\xE4\": File path is not valid UTF-8.\n");
}

TEST(CommandLineText, TrustsNobodyByACertificateFileWithoutAName) {
    EXPECT_EQ(answerTo({"--cacert", "", "http://a/"}),
              "77 tavrin-http: the name of the certificate file is empty\n");
}

TEST(CommandLineText, AnswersHelpAndVersion) {
    EXPECT_EQ(answerTo({"--help"}), std::string("0 ") + helpText());
    EXPECT_EQ(answerTo({"--version"}), "0 tavrin-http 1.0.0\n");
}

TEST(HelpText, TellsOfEveryOption) {
    const std::string text = helpText();
    for (const auto& name : optionNames()) {
        const bool isThere = text.find(name + " ") != std::string::npos ||
                             text.find(name + ",") != std::string::npos;
        EXPECT_TRUE(isThere) << name;
    }
}

TEST(HelpText, FitsOnAScreenOfEightyColumns) {
    std::istringstream lines(helpText());
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80U) << line;
}

TEST(Manual, TellsOfEveryOption) {
    const std::string text = readFile(TAVRIN_HTTP_MANUAL);
    for (std::string name : optionNames()) {
        // In a manual page a hyphen that is to be copied is written "\-".
        for (std::size_t i = 0; (i = name.find('-', i)) != std::string::npos; i += 2) {
            name.insert(i, "\\");
        }
        EXPECT_THAT(text, HasSubstr("\\fB" + name + "\\fR"));
    }
}

}  // namespace
}  // namespace tavrin::http_tool
