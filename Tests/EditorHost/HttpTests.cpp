#include "GameThread.h"
#include "Http.h"
#include "Log.h"
#include "LoopbackHttpServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace
{
struct FOutcome
{
	FHttpResponsePtr Response;
	bool bSuccess = false;
	bool bCalled = false;
	int Calls = 0;
};

// Sends the request and runs the loop until its completion ran.
FOutcome SendAndWait(const FHttpRequestPtr& Request, QObject* Context, int TimeoutMs = 5000)
{
	auto Outcome = std::make_shared<FOutcome>();
	Request->OnProcessRequestComplete(Context,
	                                  [Outcome](FHttpRequestPtr, FHttpResponsePtr Response, bool bSuccess)
	                                  {
		                                  Outcome->Response = Response;
		                                  Outcome->bSuccess = bSuccess;
		                                  Outcome->bCalled = true;
		                                  ++Outcome->Calls;
	                                  });
	Request->ProcessRequest();
	FGameThread::RunUntil([&] { return Outcome->bCalled; }, TimeoutMs);
	FGameThread::RunUntilIdle(20);
	return *Outcome;
}
} // namespace

class HttpTest : public ::testing::Test
{
protected:
	FLoopbackHttpServer Server;
	FHttpModule Http;
	QObject Context;
};

TEST_F(HttpTest, SendsVerbHeadersInOrderAndUtf8Body)
{
	Server.Enqueue(
	    FLoopbackHttpServer::FAnswer{201, "{\"ok\":true}", {{"X-One", "1"}, {"Content-Type", "application/json"}}});
	FHttpRequestPtr Request = Http.CreateRequest();
	Request->SetVerb(QStringLiteral("PATCH"));
	Request->SetURL(Server.Url(QStringLiteral("/api/v1/worlds/a?x=1")));
	Request->SetHeader(QStringLiteral("Zeta"), QStringLiteral("z"));
	Request->SetHeader(QStringLiteral("accept"), QStringLiteral("application/json"));
	Request->SetHeader(QStringLiteral("Alpha"), QStringLiteral("a"));
	Request->SetHeader(QStringLiteral("zeta"), QStringLiteral("z2"));
	Request->SetContentAsString(QStringLiteral("{\"name\":\"Øre ☂\"}"));
	const FOutcome Outcome = SendAndWait(Request, &Context);

	ASSERT_TRUE(Outcome.bSuccess);
	ASSERT_TRUE(Outcome.Response);
	EXPECT_EQ(Outcome.Response->GetResponseCode(), 201);
	EXPECT_EQ(Outcome.Response->GetContentAsString(), QStringLiteral("{\"ok\":true}"));
	EXPECT_EQ(Outcome.Response->GetHeader(QStringLiteral("x-one")), QStringLiteral("1"));
	ASSERT_EQ(Server.RequestCount(), 1);
	const auto& Recorded = Server.Requests()[0];
	EXPECT_EQ(Recorded.Verb, "PATCH");
	EXPECT_EQ(Recorded.Target, "/api/v1/worlds/a?x=1");
	EXPECT_EQ(Recorded.Body, QStringLiteral("{\"name\":\"Øre ☂\"}").toUtf8());
	QList<QByteArray> Ours;
	for (const QByteArray& Name : Recorded.HeaderNames())
	{
		if (Name == "Zeta" || Name == "accept" || Name == "Alpha")
		{
			Ours.append(Name);
		}
	}
	EXPECT_EQ(Ours, (QList<QByteArray>{"Zeta", "accept", "Alpha"}));
	EXPECT_EQ(Recorded.Header("Zeta"), "z2");
}

TEST_F(HttpTest, ErrorStatusIsAnAnswer)
{
	Server.Enqueue(404, "{\"detail\":\"no\"}");
	FHttpRequestPtr Request = Http.CreateRequest();
	Request->SetURL(Server.Url(QStringLiteral("/missing")));
	const FOutcome Outcome = SendAndWait(Request, &Context);
	ASSERT_TRUE(Outcome.Response);
	EXPECT_TRUE(Outcome.bSuccess);
	EXPECT_EQ(Outcome.Response->GetResponseCode(), 404);
	EXPECT_EQ(Outcome.Response->GetContent(), "{\"detail\":\"no\"}");
}

TEST_F(HttpTest, StreamsAFileAndRawBytes)
{
	QTemporaryDir Dir;
	QByteArray Payload(3 * 1024 * 1024 + 17, '\0');
	for (int Index = 0; Index < Payload.size(); ++Index)
	{
		Payload[Index] = char(Index * 31 + 7);
	}
	QFile File(Dir.filePath(QStringLiteral("payload.bin")));
	ASSERT_TRUE(File.open(QIODevice::WriteOnly));
	File.write(Payload);
	File.close();

	Server.Enqueue(200, QByteArray());
	FHttpRequestPtr Request = Http.CreateRequest();
	Request->SetVerb(QStringLiteral("PUT"));
	Request->SetURL(Server.Url(QStringLiteral("/bucket/key")));
	ASSERT_TRUE(Request->SetContentAsStreamedFile(File.fileName()));
	qint64 LastSent = 0;
	Request->OnRequestProgress(&Context,
	                           [&](FHttpRequestPtr, qint64 Sent, qint64) { LastSent = qMax(LastSent, Sent); });
	FOutcome Outcome = SendAndWait(Request, &Context, 20000);
	EXPECT_TRUE(Outcome.bSuccess);
	ASSERT_EQ(Server.RequestCount(), 1);
	EXPECT_EQ(Server.Requests()[0].Body, Payload);
	EXPECT_EQ(LastSent, Payload.size());

	Server.Enqueue(200, QByteArray());
	FHttpRequestPtr Raw = Http.CreateRequest();
	Raw->SetVerb(QStringLiteral("POST"));
	Raw->SetURL(Server.Url(QStringLiteral("/raw")));
	Raw->SetContent(QByteArray("\x00\x01\xff", 3));
	Outcome = SendAndWait(Raw, &Context);
	EXPECT_EQ(Server.Requests()[1].Body, QByteArray("\x00\x01\xff", 3));

	FHttpRequestPtr Missing = Http.CreateRequest();
	EXPECT_FALSE(Missing->SetContentAsStreamedFile(Dir.filePath(QStringLiteral("nope"))));
}

TEST_F(HttpTest, FailuresYieldNullResponseAndFalse)
{
	// A bad address fails later, on the main thread, like any other failure.
	FHttpRequestPtr Bad = Http.CreateRequest();
	Bad->SetURL(QStringLiteral("not a url"));
	FOutcome Outcome = SendAndWait(Bad, &Context);
	EXPECT_EQ(Outcome.Calls, 1);
	EXPECT_FALSE(Outcome.bSuccess);
	EXPECT_FALSE(Outcome.Response);

	// A time-out.
	Http.SetDefaultTimeout(0.2);
	FLoopbackHttpServer::FAnswer Slow{200, "{}"};
	Slow.DelayMs = 2000;
	Server.Enqueue(Slow);
	FHttpRequestPtr Late = Http.CreateRequest();
	Late->SetURL(Server.Url(QStringLiteral("/slow")));
	Outcome = SendAndWait(Late, &Context, 3000);
	EXPECT_TRUE(Outcome.bCalled);
	EXPECT_FALSE(Outcome.bSuccess);
	EXPECT_FALSE(Outcome.Response);
	EXPECT_EQ(Http.GetPendingCount(), 0);
}

// Presigned addresses carry their signature and session token in the query, and an address may
// carry a password: failure lines show neither.
TEST_F(HttpTest, FailureLinesHideQueriesAndUserInfo)
{
	FLogCapture Log;
	Http.SetDefaultTimeout(0.2);
	FLoopbackHttpServer::FAnswer Slow{200, "{}"};
	Slow.DelayMs = 2000;
	Server.Enqueue(Slow);
	FHttpRequestPtr Late = Http.CreateRequest();
	Late->SetURL(Server.Url(QStringLiteral("/part?X-Amz-Security-Token=token-secret&X-Amz-Signature=sig-secret")));
	EXPECT_FALSE(SendAndWait(Late, &Context, 3000).bSuccess);

	FHttpRequestPtr Refused = Http.CreateRequest();
	Refused->SetURL(QStringLiteral("http://user:pass-secret@127.0.0.1:1/x?X-Amz-Signature=sig-secret"));
	EXPECT_FALSE(SendAndWait(Refused, &Context, 3000).bSuccess);

	FHttpRequestPtr Injected = Http.CreateRequest();
	Injected->SetURL(Server.Url(QStringLiteral("/y?X-Amz-Signature=sig-secret")));
	Injected->SetHeader(QStringLiteral("X-Bad"), QStringLiteral("a\r\nb"));
	EXPECT_FALSE(SendAndWait(Injected, &Context).bSuccess);

	const QStringList Lines = Log.Messages();
	ASSERT_GE(Lines.filter(QStringLiteral("failed")).size(), 2) << Lines.join(QLatin1Char('\n')).toStdString();
	EXPECT_TRUE(Lines.filter(QStringLiteral("/part?...")).size() >= 1) << Lines.join(QLatin1Char('\n')).toStdString();
	EXPECT_TRUE(Lines.filter(QStringLiteral("http://127.0.0.1:1/x?...")).size() >= 1)
	    << Lines.join(QLatin1Char('\n')).toStdString();
	for (const QString& Line : Lines)
	{
		EXPECT_FALSE(Line.contains(QStringLiteral("secret"))) << Line.toStdString();
	}
}

TEST_F(HttpTest, CompletionIsDroppedWhenItsReceiverIsGone)
{
	FLoopbackHttpServer::FAnswer Slow{200, "{}"};
	Slow.DelayMs = 100;
	Server.Enqueue(Slow);
	bool bCalled = false;
	{
		QObject Receiver;
		FHttpRequestPtr Request = Http.CreateRequest();
		Request->SetURL(Server.Url(QStringLiteral("/x")));
		Request->OnProcessRequestComplete(&Receiver, [&](FHttpRequestPtr, FHttpResponsePtr, bool) { bCalled = true; });
		Request->ProcessRequest();
	}
	EXPECT_TRUE(Http.Flush(3000));
	EXPECT_FALSE(bCalled);
}

TEST_F(HttpTest, FlushWaitsForRequestsInFlight)
{
	FLoopbackHttpServer::FAnswer Slow{200, "{}"};
	Slow.DelayMs = 200;
	Server.Enqueue(Slow);
	FHttpRequestPtr Request = Http.CreateRequest();
	Request->SetURL(Server.Url(QStringLiteral("/x")));
	Request->ProcessRequest();
	EXPECT_EQ(Http.GetPendingCount(), 1);
	EXPECT_TRUE(Http.Flush(3000));
	EXPECT_EQ(Server.RequestCount(), 1);
	EXPECT_TRUE(Request->IsFinished());
}

TEST(HttpUrlEncode, EncodesAllButUnreserved)
{
	EXPECT_EQ(FHttpModule::UrlEncode(QStringLiteral("AZaz09-._~")), QStringLiteral("AZaz09-._~"));
	EXPECT_EQ(FHttpModule::UrlEncode(QStringLiteral("a b/c?d=e&f+g%")), QStringLiteral("a%20b%2Fc%3Fd%3De%26f%2Bg%25"));
	EXPECT_EQ(FHttpModule::UrlEncode(QStringLiteral("é☂")), QStringLiteral("%C3%A9%E2%98%82"));
}

TEST(HttpModuleLifetime, RequestsUnderWayAreReleasedWithTheModule)
{
	FLoopbackHttpServer Server;
	FLoopbackHttpServer::FAnswer Slow{200, "{}"};
	Slow.DelayMs = 2000;
	Server.Enqueue(Slow);
	std::weak_ptr<FHttpRequest> Weak;
	bool bCalled = false;
	QObject Context;
	{
		FHttpModule Http;
		FHttpRequestPtr Request = Http.CreateRequest();
		Request->SetURL(Server.Url(QStringLiteral("/slow")));
		Request->OnProcessRequestComplete(&Context, [&](FHttpRequestPtr, FHttpResponsePtr, bool) { bCalled = true; });
		Request->ProcessRequest();
		Weak = Request;
		ASSERT_TRUE(Server.WaitForRequests(1));
	}
	EXPECT_TRUE(Weak.expired());
	FGameThread::RunUntilIdle(50);
	EXPECT_FALSE(bCalled);
}

// A POST whose answer was lost may still have been carried out: the layer below must not send it
// again by itself (one NewWorld left two worlds). Whoever sent it decides whether to retry.
TEST_F(HttpTest, ConnectionClosedBeforeTheAnswerNeverResendsPostOrPatch)
{
	QTemporaryDir Dir;
	const QString BodyFile = Dir.filePath(QStringLiteral("body.bin"));
	{
		QFile File(BodyFile);
		ASSERT_TRUE(File.open(QIODevice::WriteOnly));
		ASSERT_EQ(File.write(QByteArray(4096, 'b')), 4096);
	}
	struct FCase
	{
		const char* Verb;
		QByteArray Bytes;
		bool bFromFile;
	};
	const QList<FCase> Cases = {{"POST", "{\"world_name\":\"w\"}", false},
	                            {"POST", QByteArray(), false},
	                            {"POST", QByteArray(), true},
	                            {"PATCH", "{\"image_id\":\"1\"}", false}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(testing::Message() << Case.Verb << (Case.bFromFile ? " from a file" : "") << " with "
		                                << Case.Bytes.size() << " bytes");
		FLoopbackHttpServer Closing;
		Closing.SetHandler(
		    [](const FLoopbackHttpServer::FRecordedRequest&)
		    {
			    FLoopbackHttpServer::FAnswer Answer;
			    Answer.bCloseWithoutAnswer = true;
			    return Answer;
		    });
		FHttpRequestPtr Request = Http.CreateRequest();
		Request->SetVerb(QString::fromLatin1(Case.Verb));
		Request->SetURL(Closing.Url(QStringLiteral("/api/v1/worlds")));
		if (Case.bFromFile)
		{
			ASSERT_TRUE(Request->SetContentAsStreamedFile(BodyFile));
		}
		else
		{
			Request->SetContent(Case.Bytes);
		}
		const FOutcome Outcome = SendAndWait(Request, &Context);
		ASSERT_TRUE(Outcome.bCalled);
		EXPECT_FALSE(Outcome.bSuccess);
		EXPECT_FALSE(Outcome.Response);
		EXPECT_FALSE(Request->HasTimedOut());
		ASSERT_EQ(Closing.RequestCount(), 1);
		EXPECT_EQ(Closing.Requests()[0].Body, Case.bFromFile ? QByteArray(4096, 'b') : Case.Bytes);
	}
}

// The common case of a resend: the server drops a kept-alive connection after answering one POST.
// The next POST on it fails once instead of running twice; later ones go through again.
TEST_F(HttpTest, PostOnAKeptAliveConnectionThatCloses)
{
	Server.Enqueue(200, "{}");
	FLoopbackHttpServer::FAnswer Close;
	Close.bCloseWithoutAnswer = true;
	Server.Enqueue(Close);
	Server.Enqueue(201, "{\"id\":3}");
	for (const int Expected : {200, -1, 201})
	{
		FHttpRequestPtr Request = Http.CreateRequest();
		Request->SetVerb(QStringLiteral("POST"));
		Request->SetURL(Server.Url(QStringLiteral("/api/v1/components")));
		Request->SetContentAsString(QStringLiteral("{\"n\":%1}").arg(Expected));
		const FOutcome Outcome = SendAndWait(Request, &Context);
		ASSERT_TRUE(Outcome.bCalled);
		EXPECT_EQ(Outcome.bSuccess, Expected > 0);
		EXPECT_EQ(Outcome.Response ? Outcome.Response->GetResponseCode() : -1, Expected);
	}
	EXPECT_EQ(Server.RequestCount(), 3);
}

// Reading is safe to repeat: a GET whose connection closed is still sent again on a fresh one.
TEST_F(HttpTest, ConnectionClosedBeforeTheAnswerStillResendsGet)
{
	FLoopbackHttpServer::FAnswer Close;
	Close.bCloseWithoutAnswer = true;
	Server.Enqueue(Close);
	Server.Enqueue(200, "{\"ok\":true}");
	FHttpRequestPtr Request = Http.CreateRequest();
	Request->SetURL(Server.Url(QStringLiteral("/api/v1/worlds")));
	const FOutcome Outcome = SendAndWait(Request, &Context);
	ASSERT_TRUE(Outcome.bSuccess);
	EXPECT_EQ(Outcome.Response->GetResponseCode(), 200);
	EXPECT_EQ(Server.RequestCount(), 2);
}
