#include "AwsSigV4.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace AwsSigV4;

namespace
{

const fs::path SuiteDir = fs::path(ORVA_SHARED_DIR) / "testdata" / "sigv4";

std::string ReadFile(const fs::path& Path)
{
	std::ifstream File(Path, std::ios::binary);
	std::ostringstream Text;
	Text << File.rdbuf();
	return Text.str();
}

struct FSuiteCase
{
	std::string Name;
	fs::path Folder;
};

// Every case folder with a .req, the nested post-sts-token cases included. The normalize-path
// cases are left out: S3 signs the path as it is, it never normalises it.
std::vector<FSuiteCase> SuiteCases()
{
	std::vector<FSuiteCase> Cases;
	for (const auto& Entry : fs::recursive_directory_iterator(SuiteDir))
	{
		if (Entry.path().extension() != ".req")
		{
			continue;
		}
		const fs::path Folder = Entry.path().parent_path();
		if (fs::relative(Folder, SuiteDir).string().rfind("normalize-path", 0) == 0)
		{
			continue;
		}
		Cases.push_back({Entry.path().stem().string(), Folder});
	}
	std::sort(Cases.begin(), Cases.end(), [](const auto& A, const auto& B) { return A.Name < B.Name; });
	return Cases;
}

// A .req file: request line, header lines (a line starting with a blank continues the previous
// header), a blank line, the body.
FRequest ParseSuiteRequest(const std::string& Text, std::string& OutBody)
{
	FRequest Request;
	std::istringstream Lines(Text);
	std::string Line;
	std::getline(Lines, Line);
	const size_t FirstSpace = Line.find(' ');
	const size_t Version = Line.rfind(" HTTP/");
	Request.Method = Line.substr(0, FirstSpace);
	const std::string Target = Line.substr(FirstSpace + 1, Version - FirstSpace - 1);
	const size_t QueryStart = Target.find('?');
	Request.Path = UriDecode(Target.substr(0, QueryStart));
	if (QueryStart != std::string::npos)
	{
		std::istringstream Pairs(Target.substr(QueryStart + 1));
		std::string Pair;
		while (std::getline(Pairs, Pair, '&'))
		{
			const size_t Equals = Pair.find('=');
			Request.Query.emplace_back(UriDecode(Pair.substr(0, Equals)), Equals == std::string::npos
			                                                                  ? std::string()
			                                                                  : UriDecode(Pair.substr(Equals + 1)));
		}
	}
	while (std::getline(Lines, Line) && !Line.empty())
	{
		if ((Line[0] == ' ' || Line[0] == '\t') && !Request.Headers.empty())
		{
			Request.Headers.back().second += "\n" + Line;
			continue;
		}
		const size_t Colon = Line.find(':');
		Request.Headers.emplace_back(Line.substr(0, Colon), Line.substr(Colon + 1));
	}
	std::ostringstream Rest;
	Rest << Lines.rdbuf();
	OutBody = Rest.str();
	return Request;
}

std::string HeaderValue(const std::string& RequestText, const std::string& Name)
{
	std::istringstream Lines(RequestText);
	std::string Line;
	while (std::getline(Lines, Line))
	{
		if (Line.rfind(Name + ":", 0) == 0)
		{
			return Line.substr(Name.size() + 1);
		}
	}
	return {};
}

const FCredentials SuiteCredentials{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", ""};
const FScope SuiteScope{"us-east-1", "service"};

const FCredentials ExampleCredentials{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
const FScope ExampleScope{"us-east-1", "s3"};

} // namespace

TEST(SigV4Suite, EveryApplicableCaseMatchesCanonicalRequestStringToSignAndAuthorization)
{
	const auto Cases = SuiteCases();
	// The suite as shipped: 26 cases outside normalize-path (two of them under post-sts-token).
	ASSERT_EQ(Cases.size(), 26u);
	std::set<std::string> Seen;
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const fs::path Base = Case.Folder / Case.Name;
		std::string Body;
		FRequest Request = ParseSuiteRequest(ReadFile(Base.string() + ".req"), Body);
		Request.PayloadHash = Sha256Hex(Body);

		FCredentials Credentials = SuiteCredentials;
		if (Case.Name == "get-vanilla-with-session-token")
		{
			// The token goes in through the credentials: the signer adds and signs the header.
			Credentials.SessionToken = HeaderValue(ReadFile(Base.string() + ".sreq"), "X-Amz-Security-Token");
			ASSERT_FALSE(Credentials.SessionToken.empty());
		}
		const std::string Timestamp = HeaderValue(ReadFile(Base.string() + ".req"), "X-Amz-Date");
		const FSignature Signature = Sign(Request, Credentials, SuiteScope, Timestamp);

		EXPECT_EQ(Signature.CanonicalRequest, ReadFile(Base.string() + ".creq"));
		EXPECT_EQ(Signature.StringToSign, ReadFile(Base.string() + ".sts"));
		EXPECT_EQ(Signature.Authorization, ReadFile(Base.string() + ".authz"));
		EXPECT_EQ(Request.Headers.back().first, "Authorization");
		Seen.insert(Case.Name);
	}
	EXPECT_TRUE(Seen.count("post-sts-header-before") && Seen.count("post-sts-header-after") &&
	            Seen.count("get-header-value-multiline") && Seen.count("get-utf8"));
}

TEST(SigV4S3, PublishedExamplesOfPutAndRangedGet)
{
	const auto Key = SigningKey(ExampleCredentials.SecretAccessKey, "20130524", ExampleScope);
	EXPECT_EQ(HexLower(Key.data(), Key.size()), "dbb893acc010964918f1fd433add87c70e8b0db6be30c1fbeafefa5ec6ba8378");

	FRequest Put;
	Put.Method = "PUT";
	Put.Path = "/test$file.text";
	Put.Headers = {{"Host", "examplebucket.s3.amazonaws.com"},
	               {"Date", "Fri, 24 May 2013 00:00:00 GMT"},
	               {"x-amz-storage-class", "REDUCED_REDUNDANCY"}};
	Put.PayloadHash = Sha256Hex("Welcome to Amazon S3.");
	EXPECT_EQ(Put.PayloadHash, "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
	const FSignature PutSignature = Sign(Put, ExampleCredentials, ExampleScope, "20130524T000000Z");
	EXPECT_NE(PutSignature.CanonicalRequest.find("\n/test%24file.text\n"), std::string::npos);
	EXPECT_EQ(Sha256Hex(PutSignature.CanonicalRequest),
	          "9e0e90d9c76de8fa5b200d8c849cd5b8dc7a3be3951ddb7f6a76b4158342019d");
	EXPECT_EQ(PutSignature.Signature, "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd");
	EXPECT_EQ(PutSignature.SignedHeaders, "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class");

	FRequest Get;
	Get.Method = "GET";
	Get.Path = "/test.txt";
	Get.Headers = {{"Host", "examplebucket.s3.amazonaws.com"}, {"Range", "bytes=0-9"}};
	const FSignature GetSignature = Sign(Get, ExampleCredentials, ExampleScope, "20130524T000000Z");
	EXPECT_EQ(Sha256Hex(GetSignature.CanonicalRequest),
	          "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
	EXPECT_EQ(GetSignature.Signature, "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
	EXPECT_EQ(GetSignature.Authorization,
	          "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
	          "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
	          "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(SigV4S3, PublishedPresignedAddress)
{
	FRequest Get;
	Get.Method = "GET";
	Get.Path = "/test.txt";
	Get.Headers = {{"host", "examplebucket.s3.amazonaws.com"}};
	const FSignature Signature = Presign(Get, ExampleCredentials, ExampleScope, "20130524T000000Z", 86400);
	EXPECT_EQ(Signature.Signature, "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
	EXPECT_EQ(
	    EncodeQuery(Get.Query),
	    "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_"
	    "request&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host&X-Amz-Signature="
	    "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(SigV4S3, TemporaryCredentialsSignTheTokenAndUnsignedPayload)
{
	FCredentials Temporary = ExampleCredentials;
	Temporary.SessionToken = "token/with+signs==";
	FRequest Put;
	Put.Method = "PUT";
	Put.Path = "/bucket/worlds/w 1/c+1.pak";
	Put.Headers = {{"Host", "127.0.0.1:9000"}};
	Put.PayloadHash = std::string(UnsignedPayload);
	const FSignature Signature = Sign(Put, Temporary, ExampleScope, "20240101T101010Z");
	EXPECT_EQ(Signature.SignedHeaders, "host;x-amz-content-sha256;x-amz-date;x-amz-security-token");
	EXPECT_NE(Signature.CanonicalRequest.find("\n/bucket/worlds/w%201/c%2B1.pak\n"), std::string::npos);
	EXPECT_NE(Signature.CanonicalRequest.find("x-amz-content-sha256:UNSIGNED-PAYLOAD\n"), std::string::npos);
	EXPECT_NE(Signature.CanonicalRequest.find("x-amz-security-token:token/with+signs==\n"), std::string::npos);
	EXPECT_TRUE(Signature.CanonicalRequest.ends_with("\nUNSIGNED-PAYLOAD"));

	// A different secret or token gives a different signature.
	FRequest Again;
	Again.Method = "PUT";
	Again.Path = Put.Path;
	Again.Headers = {{"Host", "127.0.0.1:9000"}};
	Again.PayloadHash = Put.PayloadHash;
	Temporary.SessionToken = "other";
	EXPECT_NE(Sign(Again, Temporary, ExampleScope, "20240101T101010Z").Signature, Signature.Signature);
}

TEST(SigV4Encoding, UriEncodeAndDecode)
{
	EXPECT_EQ(UriEncode("a b/c~d%e\xE1\x88\xB4", true), "a%20b/c~d%25e%E1%88%B4");
	EXPECT_EQ(UriEncode("a/b=c&", false), "a%2Fb%3Dc%26");
	EXPECT_EQ(UriDecode("%E1%88%B4+%zz%4"), "\xE1\x88\xB4+%zz%4");
	EXPECT_EQ(FormatTimestamp(std::chrono::system_clock::time_point(std::chrono::seconds(1369353600))),
	          "20130524T000000Z");
}
