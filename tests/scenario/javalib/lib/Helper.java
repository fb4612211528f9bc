// A class of its own JAR, which the real-runtime tests put beside the application's
// to see that a class path reaches every JAR it names.
package lib;

public class Helper {}
