// One POP3 command and its status line.
#include <stdarg.h>
#include <stddef.h>

#include "agent/conn/connection.h"
#include "agent/pop3/pop3_session.h"

namespace {

const char* skip_blanks(const char* text)
{
    while (*text == ' ' || *text == '\t') ++text;
    return text;
}

bool is_positive(const char* line)
{
    // The tests run left to right, so a short line stops at its NUL before anything beyond it is
    // read.
    return line[0] == '+' && (line[1] == 'O' || line[1] == 'o') && (line[2] == 'K' || line[2] == 'k');
}

}  // namespace

int emq_pop3_command(Connection* conn, char** text, const char* format, ...)
{
    // A null format sends nothing and only reads a line, as for the greeting. Text already put on
    // the connection goes out ahead of the format, which is how APOP is sent.
    if (text) *text = nullptr;
    if (format) {
        va_list args;
        va_start(args, format);
        emq_conn_vprintf(conn, format, args);
        va_end(args);
        if (emq_conn_flush(conn, -1) < 0) return -1;
    }
    if (emq_conn_read_line(conn) < 0) return -1;
    char* line = const_cast<char*>(skip_blanks(conn->line));
    if (is_positive(line)) {
        if (text) *text = const_cast<char*>(skip_blanks(line + 3));
        return 0;
    }
    // The text points into conn->line and is no copy.
    if (text) *text = line;
    return 1;
}
