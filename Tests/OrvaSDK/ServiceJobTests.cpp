#include "GameThread.h"
#include "Http.h"
#include "Log.h"
#include "LoopbackHttpServer.h"
#include "OrvaServiceJob.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Not the request: it keeps its completion, which keeps this.
struct FOutcome
{
	FHttpResponsePtr Response;
	bool bSucceeded = false;
	int Calls = 0;
};

// The order in which the service's own headers went out.
QList<QByteArray> ServiceHeaderOrder(const FLoopbackHttpServer::FRecordedRequest& Request)
{
	QList<QByteArray> Ours;
	for (const QByteArray& Name : Request.HeaderNames())
	{
		if (Name == "Content-Type" || Name == "accept" || Name == "Authorization")
		{
			Ours.append(Name);
		}
	}
	return Ours;
}

class ServiceJobTest : public ::testing::Test
{
protected:
	FLoopbackHttpServer Server;
	FHttpModule Http;
	FLogCapture Log;
	QObject Context;

	FOrvaServiceJob Job(const QString& Verb, const QString& Path)
	{
		return FOrvaServiceJob(Http, Verb, Server.Url(QStringLiteral("/api/v1/")), Path);
	}

	// Sends Job and runs the loop until its completion ran (or TimeoutMs passed).
	std::shared_ptr<FOutcome> SendAndWait(FOrvaServiceJob& InJob, int TimeoutMs = 10000)
	{
		auto Outcome = std::make_shared<FOutcome>();
		InJob.Send(&Context,
		           [Outcome](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded)
		           {
			           Outcome->Response = Response;
			           Outcome->bSucceeded = bSucceeded;
			           ++Outcome->Calls;
		           });
		FGameThread::RunUntil([&] { return Outcome->Calls > 0; }, TimeoutMs);
		FGameThread::RunUntilIdle(20);
		return Outcome;
	}

	static FHttpResponsePtr Answered(FLoopbackHttpServer& Server, FHttpModule& Http, QObject& Context,
	                                 const QByteArray& Body)
	{
		Server.Enqueue(200, Body);
		FOrvaServiceJob Job(Http, QStringLiteral("GET"), Server.Url(QStringLiteral("/")), QStringLiteral("x"));
		FHttpResponsePtr Response;
		Job.Send(&Context, [&Response](FHttpRequestPtr, FHttpResponsePtr Resp, bool) { Response = Resp; });
		FGameThread::RunUntil([&] { return Response != nullptr; }, 10000);
		return Response;
	}
};
} // namespace

TEST_F(ServiceJobTest, ReadsTheTokenWhenSentAndSendsTheServiceHeadersInOrder)
{
	QString Token = QStringLiteral("Bearer stale-token-built-with-it");
	FOrvaServiceJob Built = Job(QStringLiteral("POST"), QStringLiteral("auth/token"));
	Built.SetQuery(QStringLiteral("role=creator"))
	    .SetJsonBody(QStringLiteral(R"({"name":"Grüße"})"))
	    .SetAcceptJson()
	    .SetCredential(QStringLiteral("Authorization"), [&Token] { return Token; });
	// A new login between building and sending: the job carries what holds when it goes out.
	Token = QStringLiteral("Bearer fresh-token-of-the-login");
	Server.Enqueue(200, "{}");
	const auto Outcome = SendAndWait(Built);
	ASSERT_EQ(Outcome->Calls, 1);
	ASSERT_TRUE(Outcome->Response);

	ASSERT_EQ(Server.RequestCount(), 1);
	const auto& Request = Server.Requests()[0];
	EXPECT_EQ(Request.Verb, "POST");
	EXPECT_EQ(Request.Target, "/api/v1/auth/token?role=creator");
	EXPECT_EQ(Request.Header("Authorization"), "Bearer fresh-token-of-the-login");
	EXPECT_EQ(Request.Body, QStringLiteral(R"({"name":"Grüße"})").toUtf8());
	EXPECT_EQ(ServiceHeaderOrder(Request), (QList<QByteArray>{"Content-Type", "accept", "Authorization"}));
	EXPECT_EQ(Request.Header("Content-Type"), "application/json; charset=utf-8");
	EXPECT_EQ(Request.Header("accept"), "application/json");

	// Without a reader no credential goes out, and without asking no "accept".
	FOrvaServiceJob Plain = Job(QStringLiteral("DELETE"), QStringLiteral("me/worlds"));
	Server.Enqueue(204, "");
	SendAndWait(Plain);
	ASSERT_EQ(Server.RequestCount(), 2);
	EXPECT_FALSE(Server.Requests()[1].HeaderNames().contains("Authorization"));
	EXPECT_FALSE(Server.Requests()[1].HeaderNames().contains("accept"));
}

TEST_F(ServiceJobTest, AFormGoesOutAfterTheCredentialAndAVanishedFileStillCompletes)
{
	QTemporaryDir Dir;
	ASSERT_TRUE(Dir.isValid());
	const QString Path = Dir.filePath(QStringLiteral("shot.png"));
	{
		QFile File(Path);
		ASSERT_TRUE(File.open(QIODevice::WriteOnly));
		File.write("PNGDATA");
	}
	const FHttpBody Body = FHttpBody::Sequence(
	    {FHttpBody::FromBytes("--b\r\n"), FHttpBody::FromFile(Path), FHttpBody::FromBytes("\r\n--b--\r\n")});
	FOrvaServiceJob Form = Job(QStringLiteral("POST"), QStringLiteral("worlds/w/screenshots"));
	Form.SetAcceptJson().SetCredential(QStringLiteral("Authorization"), [] { return QStringLiteral("Bearer t"); });
	ASSERT_TRUE(Form.SetFormBody(QStringLiteral("multipart/form-data; boundary =b"), Body));
	Server.Enqueue(200, R"({"id":"1"})");
	const auto Outcome = SendAndWait(Form);
	ASSERT_TRUE(Outcome->Response);
	ASSERT_EQ(Server.RequestCount(), 1);
	const auto& Request = Server.Requests()[0];
	EXPECT_EQ(Request.Body, "--b\r\nPNGDATA\r\n--b--\r\n");
	EXPECT_EQ(ServiceHeaderOrder(Request), (QList<QByteArray>{"accept", "Authorization", "Content-Type"}));

	// The file goes away between building and sending: nothing is sent, the completion still comes,
	// once and without an answer.
	FOrvaServiceJob Gone = Job(QStringLiteral("POST"), QStringLiteral("worlds/w/screenshots"));
	ASSERT_TRUE(Gone.SetFormBody(QStringLiteral("multipart/form-data; boundary =b"), Body));
	ASSERT_TRUE(QFile::remove(Path));
	const auto Missing = SendAndWait(Gone);
	EXPECT_EQ(Missing->Calls, 1);
	EXPECT_FALSE(Missing->Response);
	EXPECT_FALSE(Missing->bSucceeded);
	EXPECT_EQ(Server.RequestCount(), 1);

	// A part that cannot be read at all is refused when the form is set.
	FOrvaServiceJob Unreadable = Job(QStringLiteral("POST"), QStringLiteral("worlds/w/screenshots"));
	EXPECT_FALSE(Unreadable.SetFormBody(QStringLiteral("multipart/form-data; boundary =b"),
	                                    FHttpBody::FromFile(Dir.filePath(QStringLiteral("none.png")))));
}

TEST_F(ServiceJobTest, TheDeadlineEndsAnAnswerThatNeverFallsSilent)
{
	EXPECT_EQ(Job(QStringLiteral("GET"), QStringLiteral("me")).GetDeadline(), 60.0);
	// One byte every 100 ms: the silence time-out never fires, and the whole answer would take
	// half a minute.
	FLoopbackHttpServer::FAnswer Trickle{200, "[" + QByteArray(300, ' ') + "]"};
	Trickle.TrickleMs = 100;
	Server.Enqueue(Trickle);
	FOrvaServiceJob Bounded = Job(QStringLiteral("GET"), QStringLiteral("me/worlds"));
	Bounded.SetDeadline(0.5);
	const auto Outcome = SendAndWait(Bounded, 20000);
	ASSERT_EQ(Outcome->Calls, 1);
	EXPECT_FALSE(Outcome->Response);
	EXPECT_FALSE(Outcome->bSucceeded);
	ASSERT_TRUE(Bounded.GetRequest());
	EXPECT_TRUE(Bounded.GetRequest()->HasTimedOut());
	EXPECT_TRUE(Log.Contains(QStringLiteral("Service request without an answer (out of time): GET me/worlds")));
}

TEST_F(ServiceJobTest, AnAnswerOverTheBoundIsNoAnswerAndOneWithinItIsRead)
{
	EXPECT_EQ(Job(QStringLiteral("GET"), QStringLiteral("me")).GetAnswerLimit(), 32 * 1024 * 1024);
	const QByteArray Big = R"({"name":")" + QByteArray(1000, 'x') + R"("})";
	Server.Enqueue(200, Big);
	FOrvaServiceJob Small = Job(QStringLiteral("GET"), QStringLiteral("me"));
	Small.SetAnswerLimit(100);
	const auto Refused = SendAndWait(Small);
	ASSERT_EQ(Refused->Calls, 1);
	EXPECT_FALSE(Refused->Response);
	EXPECT_FALSE(Refused->bSucceeded);

	Server.Enqueue(200, Big);
	FOrvaServiceJob Enough = Job(QStringLiteral("GET"), QStringLiteral("me"));
	Enough.SetAnswerLimit(Big.size());
	const auto Read = SendAndWait(Enough);
	ASSERT_TRUE(Read->Response);
	const std::optional<QJsonObject> Answer = FOrvaServiceJob::ReadObject(Read->Response, QStringLiteral("me"));
	ASSERT_TRUE(Answer);
	EXPECT_EQ(Answer->value(QStringLiteral("name")).toString().size(), 1000);
}

TEST_F(ServiceJobTest, AnswersThatAreNotTheJsonAskedForGiveAClearError)
{
	QString Error;
	const FHttpResponsePtr Cut = Answered(Server, Http, Context, R"({"id":"1",)");
	ASSERT_TRUE(Cut);
	EXPECT_FALSE(FOrvaServiceJob::ReadObject(Cut, QStringLiteral("GetUserInfo"), &Error));
	EXPECT_TRUE(Error.startsWith(QStringLiteral("GetUserInfo: the answer is no JSON ("))) << qPrintable(Error);
	EXPECT_TRUE(Error.contains(QStringLiteral(" at byte "))) << qPrintable(Error);

	const FHttpResponsePtr List = Answered(Server, Http, Context, "[1,2]");
	ASSERT_TRUE(List);
	EXPECT_FALSE(FOrvaServiceJob::ReadObject(List, QStringLiteral("NewWorld"), &Error));
	EXPECT_EQ(Error, QStringLiteral("NewWorld: the answer is JSON but no object"));
	EXPECT_TRUE(FOrvaServiceJob::ReadArray(List, QStringLiteral("GetWorldsList"), &Error));

	const FHttpResponsePtr Object = Answered(Server, Http, Context, "{}");
	ASSERT_TRUE(Object);
	EXPECT_FALSE(FOrvaServiceJob::ReadArray(Object, QStringLiteral("GetWorldsList"), &Error));
	EXPECT_EQ(Error, QStringLiteral("GetWorldsList: the answer is JSON but no array"));

	EXPECT_FALSE(FOrvaServiceJob::ReadObject(nullptr, QStringLiteral("Login"), &Error));
	EXPECT_EQ(Error, QStringLiteral("Login: no answer"));

	// One string of bytes that are no UTF-8 does not make the whole answer unreadable; the log says so.
	const FHttpResponsePtr Latin1 = Answered(Server, Http, Context, "{\"name\":\"caf\xe9\",\"id\":\"7\"}");
	ASSERT_TRUE(Latin1);
	const std::optional<QJsonObject> Read = FOrvaServiceJob::ReadObject(Latin1, QStringLiteral("GetScreenshots"));
	ASSERT_TRUE(Read);
	EXPECT_EQ(Read->value(QStringLiteral("id")).toString(), QStringLiteral("7"));
	EXPECT_TRUE(Log.Contains(
	    QStringLiteral("GetScreenshots: the answer holds invalid UTF-8; read it with replacement characters")));
}

TEST_F(ServiceJobTest, LogLinesNeverShowTheCredential)
{
	const QString Secret = QStringLiteral("secret-token-value-wxyz");
	FOrvaServiceJob Authorized = Job(QStringLiteral("GET"), QStringLiteral("me"));
	Authorized.SetCredential(QStringLiteral("Authorization"),
	                         [&Secret]() -> QString { return QStringLiteral("Bearer ") + Secret; });
	EXPECT_EQ(Authorized.Describe(), QStringLiteral("GET me (Authorization: (not read yet))"));
	Server.Enqueue(FLoopbackHttpServer::FAnswer{200, "{}", {}, false, true});
	SendAndWait(Authorized);
	EXPECT_EQ(Authorized.Describe(), QStringLiteral("GET me (Authorization: Bearer ****wxyz)"));
	EXPECT_TRUE(Log.Contains(QStringLiteral("Service request: GET me (Authorization: Bearer ****wxyz)")));

	// A raw token in a header of its own, as the storage endpoint takes it; a short one shows nothing.
	FOrvaServiceJob Storage = Job(QStringLiteral("GET"), QStringLiteral("presign"));
	Storage.SetCredential(QStringLiteral("Token"), [] { return QStringLiteral("short-abcd"); });
	Server.Enqueue(200, "{}");
	SendAndWait(Storage);
	EXPECT_EQ(Server.Requests().last().Header("Token"), "short-abcd");
	EXPECT_TRUE(Log.Contains(QStringLiteral("Service request: GET presign (Token: ****)")));

	for (const QString& Line : Log.Messages())
	{
		EXPECT_FALSE(Line.contains(QStringLiteral("secret-token"))) << qPrintable(Line);
		EXPECT_FALSE(Line.contains(QStringLiteral("short-"))) << qPrintable(Line);
	}
	EXPECT_EQ(FOrvaServiceJob::MaskToken(QStringLiteral("secret-token-abcd")), QStringLiteral("****abcd"));
	EXPECT_EQ(FOrvaServiceJob::MaskToken(QString()), QStringLiteral("****"));
}
