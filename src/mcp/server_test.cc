/*
 * Checks the MCP server at three levels. Most tests hand one message at a time to a Server with a
 * single echo tool and compare the whole reply as text, so key order, spacing and error wording
 * are part of what is pinned. The McpServe framing test runs Serve over two pipes, with threads
 * feeding its input and draining its output. The last test calls Validate directly, without a
 * server, to pin the messages that a schema misfit produces.
 */
#include "mcp/server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "mcp/schema.h"

namespace mcp {
namespace {

// The schema is narrow so that each kind of misfit can be provoked with a short call: text is
// required and holds at most 5 characters, fail must be a boolean, and no other field is allowed.
// Annotations are left unset, and the expected tools/list reply accordingly has no such key.
Tool echoTool() {
  Tool tool;
  tool.name = "echo";
  tool.title = "Echo";
  tool.description = "Returns its text.";
  tool.input_schema = Json::parse(R"({
    "type": "object",
    "properties": {"text": {"type": "string", "maxLength": 5},
                   "fail": {"type": "boolean"}},
    "required": ["text"],
    "additionalProperties": false})");
  tool.output_schema = Json::parse(
      R"({"type":"object","properties":{"text":{"type":"string"}}})");
  // The server checks arguments before it runs a handler, so text can be read as a string here
  // without testing that it is present or of the right type.
  tool.handler = [](const Json& args) -> base::Result<ToolResult> {
    // The field is optional, so value() supplies false when a call leaves it out. The message must
    // reach the client unchanged, as the last case of CallsTools expects.
    if (args.value("fail", false)) return base::Fail("feed not found: x");
    std::string text = args["text"];
    return ToolResult{"echoed " + text, Json{{"text", text}}};
  };
  return tool;
}

Server newServer() {
  return Server(ServerInfo{"gazette", "Gazette", "0.1.0", "Read feeds."},
                {echoTool()});
}

// Turns silence into a string, so a table can expect it like any other answer. The marker is not
// JSON and cannot be mistaken for a real reply.
std::string reply(Server& server, std::string_view line) {
  auto answer = server.HandleLine(line);
  return answer ? *answer : "<none>";
}

// The id in each expected error shows how far the request got. It is null while no acceptable id
// has been read, but a message with a good id and a wrong jsonrpc or method still gets its id 3
// back, so the id has to be examined before those two members.
TEST(McpServer, RequestErrors) {
  // The two long numeric ids fail for different reasons. The 900000 digits overflow in the parser:
  // 38 bytes precede them, so the last digit is byte 900038. The 300 digits followed by e-300 make
  // a number of ordinary size that parses, and it is refused for its 305 written bytes, over the
  // limit of 256.
  struct Case {
    std::string line;
    std::string want;
  } cases[] = {
      {"{",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: invalid JSON: unexpected end of input; expected string literal at byte 2"}})"},
      {"{\"a\":\"\xff\"}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: invalid JSON: invalid string: ill-formed UTF-8 byte at byte 7"}})"},
      {std::string(100, '[') + std::string(100, ']'),
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: invalid JSON: nested deeper than 64 levels"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: invalid JSON: invalid literal; expected end of input at byte 42"}})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: batches are not supported; send one message per line"}})"},
      {"[]",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: batches are not supported; send one message per line"}})"},
      {"7",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: a message must be a JSON object"}})"},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: id must be a string or a number, not boolean"}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: id must be a string or a number, not null"}})"},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: id must be a string or a number, not object"}})"},
      // An id is echoed in every answer: a huge one is refused, not echoed.
      {R"({"jsonrpc":"2.0","method":"ping","id":")" + std::string(900000, 'x') +
           "\"}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: id longer than 256 bytes"}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":)" + std::string(900000, '1') +
           "}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: invalid JSON: number overflow at byte 900038"}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":)" + std::string(300, '1') +
           "e-300}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: id longer than 256 bytes"}})"},
      {R"({"jsonrpc":"1.0","id":3,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid Request: jsonrpc must be \"2.0\""}})"},
      {R"({"jsonrpc":"2.0","id":3})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid Request: method is missing"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":7})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid Request: method must be a string"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: resources/list"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":[1]})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params: params must be an object"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params: protocolVersion must be a string"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params: name must be a string"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"nope"}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Unknown tool: nope"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":[]}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params: arguments must be an object"}})"},
      // Nothing is due for notifications (even unknown or malformed ones),
      // responses and blank lines.
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "<none>"},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
       "<none>"},
      {R"({"jsonrpc":"2.0","method":"no/such","params":5})", "<none>"},
      {R"({"jsonrpc":"2.0","id":9,"result":{}})", "<none>"},
      {"   ", "<none>"},
      {"", "<none>"},
  };
  // One server takes the whole table, so the cases also show that a refused message does not stop
  // it from answering the next one.
  Server server = newServer();
  for (const Case& c : cases) {
    // Cuts the label, because two of the lines are about 900000 bytes long and would flood the
    // output of a failing run.
    SCOPED_TRACE(c.line.substr(0, 80));
    EXPECT_EQ(reply(server, c.line), c.want);
  }
}

// A number used as an id must come back with the same spelling, since a client may match replies
// by it. Going through a double would turn 1.50 into 1.5 and lose digits of the 30-digit id;
// 18446744073709551615 is the largest unsigned 64-bit value.
TEST(McpServer, EchoesIdsAsWritten) {
  const char* ids[] = {"0",
                       "-7",
                       "1.50",
                       "1e3",
                       "123456789012345678901234567890",
                       "18446744073709551615",
                       R"("")",
                       R"("a\"b")",
                       R"("é\u0000")"};
  Server server = newServer();
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    // The id is pasted in as raw JSON, so string ids in the table carry their own quotes.
    const std::string line =
        std::string(R"({"jsonrpc":"2.0","method":"ping","id":)") + id + "}";
    std::string want_id = id;
    if (want_id == R"("é\u0000")") want_id = "\"é\\u0000\"";
    EXPECT_EQ(reply(server, line),
              R"({"jsonrpc":"2.0","id":)" + want_id + R"(,"result":{}})");
  }
}

TEST(McpServer, NegotiatesHandshakeVersion) {
  struct Case {
    std::string asked;
    std::string answered;
  } cases[] = {
      {"2025-11-25", "2025-11-25"},
      {"2025-06-18", "2025-06-18"},
      // Older and unknown revisions, and the per-request one, are answered
      // with the newest handshake revision.
      {"2024-11-05", "2025-11-25"},
      {"2026-07-28", "2025-11-25"},
      {"1999-01-01", "2025-11-25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // A fresh server for each case, because initialize stores the negotiated revision in the
    // server and one case must not influence the next.
    Server server = newServer();
    EXPECT_EQ(
        reply(
            server,
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" +
                c.asked +
                R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"),
        R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":")" +
            c.answered +
            R"(","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"gazette","title":"Gazette","version":"0.1.0"},"instructions":"Read feeds."}})");
  }
}

// No initialize is sent here: each request names its revision in _meta. Successful results then
// carry resultType and a _meta with the server's identity, which the legacy results in CallsTools
// do not have.
TEST(McpServer, ServesPerRequestRevision) {
  Server server = newServer();
  // A bare member without enclosing braces, to be spliced into params after other members. The
  // capabilities object is empty but has to be there, as the last request of this test shows.
  const std::string meta =
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
  EXPECT_EQ(
      reply(
          server,
          R"({"jsonrpc":"2.0","id":"d","method":"server/discover","params":{)" +
              meta + "}}"),
      R"({"jsonrpc":"2.0","id":"d","result":{"supportedVersions":["2026-07-28"],"capabilities":{"tools":{"listChanged":false}},"instructions":"Read feeds.","ttlMs":3600000,"cacheScope":"public","resultType":"complete","_meta":{"io.modelcontextprotocol/serverInfo":{"name":"gazette","title":"Gazette","version":"0.1.0"}}}})");
  EXPECT_EQ(
      reply(
          server,
          R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"text":"hi"},)" +
              meta + "}}"),
      R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"echoed hi"}],"structuredContent":{"text":"hi"},"isError":false,"resultType":"complete","_meta":{"io.modelcontextprotocol/serverInfo":{"name":"gazette","title":"Gazette","version":"0.1.0"}}}})");
  // The capabilities are present, so the revision is the one thing wrong. The data lists the
  // revisions served per request and leaves out those of the handshake, which would be refused
  // here too.
  EXPECT_EQ(
      reply(
          server,
          R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2030-01-01","io.modelcontextprotocol/clientCapabilities":{}}}})"),
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32022,"message":"Unsupported protocol version","data":{"supported":["2026-07-28"],"requested":"2030-01-01"}}})");
  // A supported revision is not enough: without clientCapabilities the request is refused as
  // invalid params, before any tool list is produced.
  EXPECT_EQ(
      reply(
          server,
          R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})"),
      R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"Invalid params: _meta.io.modelcontextprotocol/clientCapabilities must be an object"}})");
}

// No handshake precedes these calls, so they are answered in the legacy form. A failed call is
// still a JSON-RPC result, but it has isError true and no structuredContent.
TEST(McpServer, CallsTools) {
  Server server = newServer();
  // The prefix of the text tells the two failure paths apart. Misfits start with "invalid
  // arguments: " and never reach the handler, such as "toolong" with 7 characters against a limit
  // of 5. The handler's own error comes through without a prefix.
  struct Case {
    std::string arguments;
    std::string want_result;
  } cases[] = {
      {R"({"text":"hi"})",
       R"({"content":[{"type":"text","text":"echoed hi"}],"structuredContent":{"text":"hi"},"isError":false})"},
      // Input errors and failures are results a model can read and act on.
      {R"({})",
       R"({"content":[{"type":"text","text":"invalid arguments: arguments.text: is required"}],"isError":true})"},
      {R"({"text":5})",
       R"({"content":[{"type":"text","text":"invalid arguments: arguments.text: must be of type string, not integer"}],"isError":true})"},
      {R"({"text":"toolong"})",
       R"({"content":[{"type":"text","text":"invalid arguments: arguments.text: must be at most 5 characters"}],"isError":true})"},
      {R"({"text":"a","extra":1})",
       R"({"content":[{"type":"text","text":"invalid arguments: arguments.extra: is not a known field"}],"isError":true})"},
      {R"({"text":"a","fail":true})",
       R"({"content":[{"type":"text","text":"feed not found: x"}],"isError":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(
        reply(
            server,
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":)" +
                c.arguments + "}}"),
        R"({"jsonrpc":"2.0","id":1,"result":)" + c.want_result + "}");
  }
  // The schemas are expected in the order they were written, with type first and
  // additionalProperties last, so Json has to keep insertion order. Sorted keys would make this
  // comparison fail.
  EXPECT_EQ(
      reply(server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"),
      R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"echo","title":"Echo","description":"Returns its text.","inputSchema":{"type":"object","properties":{"text":{"type":"string","maxLength":5},"fail":{"type":"boolean"}},"required":["text"],"additionalProperties":false},"outputSchema":{"type":"object","properties":{"text":{"type":"string"}}}}]}})");
}

// Writes `input` into a pipe from another thread and serves it.
std::string serve(const std::string& input, std::size_t max_line) {
  // Index 0 of each pair is the read end and index 1 the write end. Serve gets in[0] and out[1],
  // the threads the other two.
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  // Writing needs its own thread because a pipe holds a limited amount, commonly 64 KiB. Writing
  // the 200000-byte line before Serve starts reading would block for good.
  std::thread writer([&] {
    std::string_view rest = input;
    while (!rest.empty()) {
      // A write may take just part of the data, so the loop drops what was accepted and continues
      // with the rest.
      ssize_t n = write(in[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Closing the write end is what Serve sees as the end of its input; without it Serve would
    // wait for more and not return.
    close(in[1]);
  });
  std::string output;
  // Drains the replies while Serve runs, so that a full output pipe cannot stall it. The main
  // thread touches output again after the join, so no lock is needed.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
      output.append(buffer, n);
  });
  Server server = newServer();
  EXPECT_TRUE(Serve(server, in[0], out[1], max_line));
  // This has to come before the reader is joined: its read returns 0 once the write end is closed,
  // and until then the join would hang.
  close(out[1]);
  writer.join();
  reader.join();
  // Closed after the writer has finished, since writing to a pipe without a reader raises SIGPIPE
  // and would end the test process.
  close(in[0]);
  close(out[0]);
  return output;
}

TEST(McpServe, FramesLinesAndEndsAtEndOfInput) {
  const std::string ping1 = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string ping2 = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  // An overlong line (longer than the 64 KiB read size too) is refused and
  // skipped whole; CR LF endings and a last line without a line feed count.
  const std::string input =
      ping1 + "\r\n" + std::string(200000, ' ') + "x\n" +
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n\n" +
      ping2;
  // Five lines go in and three replies come out, as the notification and the blank line get none.
  // The limit of 100000 is above the read size and below the 200001 bytes of the long line. If the
  // tail of that line were taken for a line of its own, its "x" would add another parse error.
  EXPECT_EQ(
      serve(input, 100000),
      R"({"jsonrpc":"2.0","id":1,"result":{}})"
      "\n"
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: message longer than 100000 bytes"}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"result":{}})"
      "\n");
  // Empty input has no last line, so nothing is answered and Serve still reports success.
  EXPECT_EQ(serve("", 100), "");
  // An overlong line that the end of input cuts off, with no line feed, is still reported, and
  // once.
  EXPECT_EQ(
      serve(std::string(300, 'x'), 100),
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: message longer than 100 bytes"}})"
      "\n");
}

TEST(McpServe, KeepsOutputOneLine) {
  // Line breaks and invalid UTF-8 inside a tool's text stay inside the one
  // line, escaped or replaced.
  Tool tool = echoTool();
  // Loosened because the call below sends no arguments, which the echo schema would refuse for
  // want of text before the handler ran.
  tool.input_schema = Json::parse(R"({"type":"object"})");
  tool.handler = [](const Json&) -> base::Result<ToolResult> {
    // Three different fates: the line feed is escaped as \n, the stray byte 0xFF becomes U+FFFD
    // (ef bf bd), and U+2028 passes through unescaped, since its UTF-8 bytes contain no line feed
    // and cannot split the line.
    return ToolResult{"a\nb\xff", Json{{"text", "\u2028"}}};
  };
  Server server(ServerInfo{"g", "", "1", ""}, {tool});
  EXPECT_EQ(
      reply(
          server,
          R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo"}})"),
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"content\":[{\"type\":"
      "\"text\",\"text\":\"a\\nb\xef\xbf\xbd\"}],\"structuredContent\":{"
      "\"text\":\"\u2028\"},\"isError\":false}}");
}

// The last argument of Validate is the name that paths in messages start from, so a bad second
// element of ids is reported at args.ids[1], counting from zero.
TEST(McpSchema, Validates) {
  const Json schema = Json::parse(R"({
    "type": "object",
    "properties": {
      "limit": {"type": "integer", "minimum": 1, "maximum": 500},
      "state": {"enum": ["unread", "archived", "all"]},
      "ids": {"type": "array", "items": {"type": "string"}, "minItems": 1},
      "feed": {"type": ["string", "null"]}
    },
    "additionalProperties": false})");
  // An integer is judged by value, not by spelling: 2.0 fits and 2.5 does not. Numbers beyond the
  // signed 64-bit range are reported against that range instead of the schema's bounds, so
  // 18446744073709551615 must be "at most 9223372036854775807", while 501 must be "at most 500".
  struct Case {
    std::string value;
    std::string want;  // empty: fits
  } cases[] = {
      {R"({})", ""},
      {R"({"limit":2.0,"state":"all","ids":["a"],"feed":null})", ""},
      {R"({"limit":2.5})", "args.limit: must be of type integer, not number"},
      {R"({"limit":0})", "args.limit: must be at least 1"},
      {R"({"limit":18446744073709551615})",
       "args.limit: must be at most 9223372036854775807"},
      {R"({"limit":-1e30})",
       "args.limit: must be at least -9223372036854775808"},
      {R"({"limit":501})", "args.limit: must be at most 500"},
      {R"({"state":"new"})",
       R"(args.state: must be one of "unread", "archived", "all")"},
      {R"({"ids":[]})", "args.ids: must have at least 1 items"},
      {R"({"ids":["a",3]})",
       "args.ids[1]: must be of type string, not integer"},
      {R"({"feed":1})",
       "args.feed: must be of type string or null, not integer"},
      {R"([])", "args: must be of type object, not array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto status = Validate(schema, Json::parse(c.value), "args");
    // A fit has no error to ask for a message, so it is mapped to the empty string that the table
    // uses for it.
    EXPECT_EQ(status ? "" : status.error().message(), c.want);
  }
}

}  // namespace
}  // namespace mcp
