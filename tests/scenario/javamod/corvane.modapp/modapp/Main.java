// Reports the module main belongs to and what it received, one fact a line.
package modapp;

public class Main {
  public static void main(String[] args) {
    System.out.println("module " + Main.class.getModule().getName());
    System.out.println("argc " + args.length);
    for (int i = 0; i < args.length; ++i) System.out.println("arg " + i + " " + args[i]);
  }
}
