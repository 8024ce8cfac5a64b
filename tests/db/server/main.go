// Command mirevel-testdb serves the MongoDB wire protocol for the tests: FerretDB with its SQLite
// handler, on a loopback port, over a temporary data folder that is removed on exit.
//
// When it is ready it prints its connection string as one line on stdout. It stops on SIGTERM or
// SIGINT, and when its standard input closes, so that a test binary that dies without stopping it
// leaves no server behind (the fixture holds the write end of a pipe on our stdin).
package main

import (
	"context"
	"flag"
	"fmt"
	"io"
	"log/slog"
	"net"
	"os"
	"os/signal"
	"path/filepath"
	"syscall"

	"github.com/FerretDB/FerretDB/ferretdb"
)

func main() {
	os.Exit(run())
}

func run() int {
	listen := flag.String("listen", "127.0.0.1:0", "TCP address to listen on (loopback only; port 0 picks a free one)")
	dataDir := flag.String("data", "", "data folder (default: a new temporary folder, removed on exit)")
	noStdin := flag.Bool("no-stdin", false, "do not stop when standard input closes")
	logLevel := flag.String("log-level", "warn", "log level: debug, info, warn or error")
	flag.Parse()

	if err := checkLoopback(*listen); err != nil {
		fmt.Fprintln(os.Stderr, "mirevel-testdb:", err)
		return 2
	}

	var level slog.Level
	if err := level.UnmarshalText([]byte(*logLevel)); err != nil {
		fmt.Fprintln(os.Stderr, "mirevel-testdb: bad -log-level:", err)
		return 2
	}
	logger := slog.New(slog.NewTextHandler(os.Stderr, &slog.HandlerOptions{Level: level}))

	dir := *dataDir
	if dir == "" {
		tmp, err := os.MkdirTemp("", "mirevel-testdb-")
		if err != nil {
			fmt.Fprintln(os.Stderr, "mirevel-testdb:", err)
			return 1
		}
		defer os.RemoveAll(tmp)
		dir = tmp
	} else if err := os.MkdirAll(dir, 0o700); err != nil {
		fmt.Fprintln(os.Stderr, "mirevel-testdb:", err)
		return 1
	}
	abs, err := filepath.Abs(dir)
	if err != nil {
		fmt.Fprintln(os.Stderr, "mirevel-testdb:", err)
		return 1
	}

	ctx, stop := signal.NotifyContext(context.Background(), syscall.SIGTERM, syscall.SIGINT)
	defer stop()

	if !*noStdin {
		go func() {
			// Any read end (EOF or error) means the parent is gone or wants us to stop.
			_, _ = io.Copy(io.Discard, os.Stdin)
			stop()
		}()
	}

	f, err := ferretdb.New(&ferretdb.Config{
		Listener:  ferretdb.ListenerConfig{TCP: *listen},
		Logger:    logger,
		Handler:   "sqlite",
		SQLiteURL: "file:" + abs + "/",
	})
	if err != nil {
		fmt.Fprintln(os.Stderr, "mirevel-testdb:", err)
		return 1
	}

	done := make(chan struct{})
	go func() {
		defer close(done)
		_ = f.Run(ctx)
	}()

	// The listener is bound once New returns; MongoDBURI waits for it.
	fmt.Println(f.MongoDBURI())

	<-done
	return 0
}

// checkLoopback refuses addresses that would expose the test server beyond this machine.
func checkLoopback(addr string) error {
	host, _, err := net.SplitHostPort(addr)
	if err != nil {
		return fmt.Errorf("bad -listen %q: %w", addr, err)
	}
	if host == "localhost" {
		return nil
	}
	ip := net.ParseIP(host)
	if ip == nil || !ip.IsLoopback() {
		return fmt.Errorf("-listen %q is not a loopback address", addr)
	}
	return nil
}
