// A TWS client that we did not write (@stoqey/ib, found through NODE_PATH) run against our
// simulator: it makes the requests our adapter makes, in the adapter's order, waits for each
// answer, and prints every event it decoded as one JSON document on standard output.
//   usage: node tws_peer.js PLAN_JSON
// The plan names the port, the client id and the values of each request. Exit 0 when every
// answer came, 1 when the run broke off (the events so far are still printed).
"use strict";

const { IBApi, EventName } = require("@stoqey/ib");

const plan = JSON.parse(process.argv[2]);
const ib = new IBApi({ host: "127.0.0.1", port: plan.port });

// Events in arrival order; the wire-level ones are the simulator's business.
const events = [];
ib.on(EventName.all, (name, args) => {
  if (["received", "sent", "all", "result"].includes(name)) return;
  events.push({ name, args: args.map(plain) });
});

// Error objects carry their text in a property JSON leaves out.
function plain(value) {
  return value instanceof Error ? { message: value.message } : value;
}

function finish(code) {
  process.stdout.write(JSON.stringify({ events }) + "\n", () => {
    ib.disconnect();
    process.exit(code);
  });
}

// Only a guard against a run that hangs; a healthy run takes well under a second.
setTimeout(() => {
  events.push({ name: "peer-timeout", args: [] });
  finish(1);
}, plan.timeout_ms).unref();

// Resolves with the arguments of the first `name` event that `accept` takes, counted from now.
function next(name, accept = () => true) {
  return new Promise((resolve) => {
    const listener = (...args) => {
      if (!accept(...args)) return;
      ib.off(name, listener);
      resolve(args);
    };
    ib.on(name, listener);
  });
}

function order(o) {
  // The package sends an unset transmit flag as the empty field, which TWS reads as "do not
  // transmit"; our orders are always transmitted.
  const out = {
    action: o.action,
    totalQuantity: o.quantity,
    orderType: o.type,
    tif: o.tif,
    account: plan.account,
    transmit: true,
  };
  if (o.limit !== undefined) out.lmtPrice = o.limit;
  return out;
}

async function run() {
  const ids = { summary: 9001, pnl: 9002, symbols: 9003, details: 9004 };
  const started = next(EventName.nextValidId);
  ib.connect(plan.client_id);
  const [firstOrderId] = await started;

  let answered = next(EventName.managedAccounts);
  ib.reqManagedAccts();
  await answered;

  answered = next(EventName.positionEnd);
  ib.reqPositions();
  await answered;
  ib.cancelPositions();

  answered = next(EventName.openOrderEnd);
  ib.reqAllOpenOrders();
  await answered;

  answered = next(EventName.accountSummaryEnd);
  ib.reqAccountSummary(ids.summary, plan.summary_group, plan.summary_tags);
  await answered;
  ib.cancelAccountSummary(ids.summary);

  answered = next(EventName.pnl);
  ib.reqPnL(ids.pnl, plan.account, plan.model_code);
  await answered;

  answered = next(EventName.symbolSamples);
  ib.reqMatchingSymbols(ids.symbols, plan.pattern);
  await answered;

  answered = next(EventName.contractDetailsEnd);
  ib.reqContractDetails(ids.details, { ...plan.contract });
  await answered;

  let orderId = firstOrderId;
  for (const o of plan.orders) {
    const id = orderId++;
    answered = next(EventName.orderStatus, (statusId) => statusId === id);
    ib.placeOrder(id, { ...plan.contract }, order(o));
    await answered;
  }

  const cancelled = next(
    EventName.orderStatus,
    (id, status) => id === firstOrderId && status === "Cancelled",
  );
  const notice = next(EventName.error, (_error, _code, reqId) => reqId === firstOrderId);
  ib.cancelOrder(firstOrderId);
  await Promise.all([cancelled, notice]);
  finish(0);
}

run().catch((error) => {
  events.push({ name: "peer-failure", args: [String(error && error.stack)] });
  finish(1);
});
