// The tests' sync server as a process of its own, for benchmarks that time the client over
// real connections without sharing its CPU. It prints "port <n>" once it listens, then
// answers one line per command read from stdin:
//   user <name>           -> the new account's id
//   code <code> <user>    -> "ok" (a pairing code for that account)
//   device <user>         -> the token of a device paired directly
//   bodies <path>         -> the number of sync bodies written to <path>, in arrival order,
//                            each as its length in decimal, a newline and the bytes
//   quit (or end of input) stops the server.
#include "test_sync_server.h"

#include <QFile>

#include <iostream>
#include <sstream>
#include <string>

int main() {
    using kelvarin::test::TestSyncServer;
    TestSyncServer server;
    std::cout << "port " << server.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, a, b;
        in >> command >> a >> b;
        if (command == "quit")
            break;
        if (command == "user") {
            std::cout << server.addUser(QString::fromStdString(a)).toStdString() << std::endl;
        } else if (command == "code") {
            server.addPairingCode(QString::fromStdString(a), QString::fromStdString(b));
            std::cout << "ok" << std::endl;
        } else if (command == "device") {
            std::cout << server.addDevice(QString::fromStdString(a)).toStdString() << std::endl;
        } else if (command == "bodies") {
            QFile out(QString::fromStdString(a));
            if (!out.open(QIODevice::WriteOnly)) {
                std::cout << "error cannot write " << a << std::endl;
                continue;
            }
            int n = 0;
            for (const auto& r : server.requests()) {
                if (r.method != QStringLiteral("POST") ||
                    r.segments != QStringList{QStringLiteral("v1"), QStringLiteral("sync")})
                    continue;
                out.write(QByteArray::number(r.body.size()) + '\n');
                out.write(r.body);
                ++n;
            }
            std::cout << n << std::endl;
        } else {
            std::cout << "error unknown command " << command << std::endl;
        }
    }
    return 0;
}
