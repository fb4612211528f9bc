"""Scenario-test harness: runs the real Windows programs under Wine and sees what
they show. paths finds build products, wine runs programs in per-test prefixes."""
