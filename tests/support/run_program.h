// Runs a built program with its output in a pipe and a time-out, for tests.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  std::string out;
  int exitCode =
      -1;  // 128 + signal when killed, -1 when it did not end in time
};

// Starts program (looked up in KV_BIN_DIR) with its standard output and
// error on outFd, standard input /dev/null, in a session of its own without
// a controlling terminal; env as below. Returns the child's pid, -1 when it
// could not be started.
int startProgram(const std::string& program,
                 const std::vector<std::string>& args, int outFd,
                 const std::string& workDir = "",
                 const std::vector<std::string>& env = {});

// program is looked up in KV_BIN_DIR. env holds "NAME=value" settings added
// to the inherited environment. Standard input is /dev/null and the process
// runs in a session of its own, without a controlling terminal. With
// interruptAfterMs it gets SIGINT that long after it started.
ProgramRun runProgram(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::string& workDir = "",
                      const std::vector<std::string>& env = {},
                      int timeoutSeconds = 30, int interruptAfterMs = -1);
