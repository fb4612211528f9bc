// The application the real-runtime scenario tests start through a launcher. The
// VM option -Dapp.mode says what it does; it reports on standard output, one fact a
// line, with every character outside printable ASCII written as a backslash, "u" and
// four hex digits, so that the report does not depend on the output encoding.
package app;

import java.nio.file.Files;
import java.nio.file.Path;

public class Main {
  static final java.util.concurrent.CountDownLatch STOP = new java.util.concurrent.CountDownLatch(1);

  static class Step0 {}

  static class Step1 {}

  static class Step2 {}

  static final String[] PROPERTIES = {
    "user.dir",
    "corvane.exe.path",
    "corvane.csidl.appdata",
    "corvane.csidl.local.appdata",
    "corvane.csidl.personal",
    "corvane.extract.path",
    "corvane.appini.showconsole",
    "corvane.service.name",
  };

  static String escaped(String text) {
    if (text == null) return "<null>";
    StringBuilder out = new StringBuilder();
    for (char c : text.toCharArray()) {
      if (c >= 0x20 && c < 0x7f && c != '\\') {
        out.append(c);
      } else {
        out.append(String.format("\\u%04x", (int) c));
      }
    }
    return out.toString();
  }

  static void report(String[] args) {
    System.out.println("thread " + Thread.currentThread().getName());
    System.out.println("argc " + args.length);
    for (int i = 0; i < args.length; ++i) System.out.println("arg " + i + " " + escaped(args[i]));
    for (String name : PROPERTIES) {
      System.out.println("prop " + name + "=" + escaped(System.getProperty(name)));
    }
    // -Dapp.props names more properties to report, separated by ','.
    for (String name : System.getProperty("app.props", "").split(",")) {
      if (!name.isEmpty()) System.out.println("prop " + name + "=" + escaped(System.getProperty(name)));
    }
    System.out.println("module " + escaped(Main.class.getModule().getName()));
    System.out.flush();
  }

  public static void main(String[] args) throws Exception {
    String mode = System.getProperty("app.mode", "report");
    report(args);
    switch (mode) {
      case "exit-main":
        System.exit(7);
        break;
      case "exit-thread": {
        // main returns first; the VM waits for this thread, which ends the process.
        Thread worker = new Thread(() -> {
          try {
            Thread.sleep(300);
          } catch (InterruptedException e) {
            return;
          }
          System.exit(7);
        });
        worker.start();
        break;
      }
      case "throw":
        throw new IllegalStateException("broken");
      case "load": {
        // Loads -Dapp.load and names the file it came from.
        Class<?> loaded = Class.forName(System.getProperty("app.load"));
        Path from = Path.of(loaded.getProtectionDomain().getCodeSource().getLocation().toURI());
        System.out.println("loaded " + loaded.getName() + " from " + from.getFileName());
        break;
      }
      case "serve": {
        // A service: the call with "stop" makes the first call return; the first call
        // says in -Dapp.trace that it serves, then waits, at most 60 s.
        if (java.util.Arrays.asList(args).contains("stop")) {
          STOP.countDown();
          break;
        }
        Files.writeString(Path.of(System.getProperty("app.trace")), "serving\n");
        STOP.await(60, java.util.concurrent.TimeUnit.SECONDS);
        break;
      }
      case "print":
        System.out.println("out line");
        System.err.println("err line");
        if (Boolean.getBoolean("app.fail")) throw new IllegalStateException("broken");
        break;
      case "outlive": {
        // A non-daemon thread still runs when main returns; the VM waits for it.
        Thread worker = new Thread(() -> {
          try {
            Thread.sleep(500);
          } catch (InterruptedException e) {
            return;
          }
          System.out.println("worker done");
          System.out.flush();
        });
        worker.start();
        System.out.println("main done");
        System.out.flush();
        break;
      }
      case "caused":
        throw new IllegalStateException(
            "broken", new java.io.IOException("disk full", new RuntimeException("deep")));
      case "partial":
        // The last words without a line break, then the failure.
        System.out.print("step 3 of 5: loading config");
        throw new IllegalStateException("broken");
      case "non-ascii":
        System.out.println("Gr\u00fc\u00dfe \u20ac \u65e5\u672c");
        System.err.println("Gr\u00fc\u00dfe \u20ac \u65e5\u672c");
        throw new IllegalStateException("broken");
      case "order":
        // Constant texts and classes loaded by name: nothing else is loaded between
        // a line and the runtime's line for the class (-verbose:class).
        System.err.println("before step 0");
        Class.forName("app.Main$Step0");
        System.err.println("before step 1");
        Class.forName("app.Main$Step1");
        System.err.println("before step 2");
        Class.forName("app.Main$Step2");
        throw new IllegalStateException("broken");
      case "hold": {
        // The first instance holds until the test makes the release file, at most 60 s.
        if (!java.util.Arrays.asList(args).contains("first")) break;
        System.out.println("holding");
        System.out.flush();
        Path release = Path.of(System.getProperty("app.release"));
        for (int i = 0; i < 600 && !Files.exists(release); ++i) Thread.sleep(100);
        break;
      }
      case "shutdown-hook": {
        // Waits, at most 60 s, for the end that the test brings (Ctrl+C): the hook
        // then writes "hook ran" into the file app.hooked (HotSpot's own output does
        // not reach a Windows console); the ready file tells the test that the hook
        // is in place.
        Path hooked = Path.of(System.getProperty("app.hooked"));
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
          try {
            Files.writeString(hooked, "hook ran");
          } catch (java.io.IOException e) {
            throw new java.io.UncheckedIOException(e);
          }
        }));
        Files.createFile(Path.of(System.getProperty("app.ready")));
        Thread.sleep(60000);
        break;
      }
      default:
        break;
    }
  }
}
